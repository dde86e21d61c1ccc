#include "MP4ffBinding.h"

#include <unistd.h>

#include <climits>
#include <memory>
#include <mutex>

#include "DynamicLibrary.h"
#include "LibLoad.h"

namespace zelvo::mp4ff {

namespace {

constexpr const char* kSoName = "libmp4ff.so";

// The project installs the library beside its programs; that copy wins over any other.
std::string BesideProgram() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  return exe.substr(0, slash + 1) + kSoName;
}

DynamicLibrary& Standard() {
  static DynamicLibrary library(kSoName);
  return library;
}

DynamicLibrary* Beside() {
  static const std::unique_ptr<DynamicLibrary> library = [] {
    const std::string path = BesideProgram();
    return (!path.empty() && ::access(path.c_str(), F_OK) == 0) ? std::make_unique<DynamicLibrary>(path)
                                                                 : nullptr;
  }();
  return library.get();
}

}  // namespace

void LoadMP4ffLibrary() {
  if (MP4ffLoaded.load(std::memory_order_acquire)) return;
  std::lock_guard lock(LibLoadCS());
  if (MP4ffLoaded.load(std::memory_order_relaxed)) return;
  // Disabling is asked for by the soname, whichever copy would be found.
  if (LibraryDisabled(kSoName)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  DynamicLibrary* beside = Beside();
  const bool loaded = (beside != nullptr && beside->Load({ZELVO_MP4FF_ENTRY_POINTS(ZELVO_ENTRY_SLOT)})) ||
                      Standard().Load({ZELVO_MP4FF_ENTRY_POINTS(ZELVO_ENTRY_SLOT)});
#undef ZELVO_ENTRY_SLOT
  if (loaded) MP4ffLoaded.store(true, std::memory_order_release);
}

std::string MP4ffMissingMessage() { return Standard().MissingMessage(); }

}  // namespace zelvo::mp4ff
