#include "WMVCoreLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <string>

#include "DynamicLibrary.h"
#include "LibLoad.h"

namespace zelvo {

namespace {

// The library binding: the module handle, the loaded flag and the entry points.
void* g_Handle = nullptr;
std::atomic<bool> g_Loaded{false};
TWMVCoreEntryPoints g_EntryPoints;

std::string BesideProgram() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  std::string dir(path, static_cast<size_t>(n));
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return {};
  return dir.substr(0, slash + 1) + kWMVCoreSoName;
}

template <class T>
void Resolve(T& slot, const char* name) {
  slot = reinterpret_cast<T>(::dlsym(g_Handle, name));
}

}  // namespace

void LoadWMVCoreLibrary() {
  if (g_Loaded.load()) return;
  std::lock_guard lock(LibLoadCS());
  if (g_Loaded.load()) return;
  if (LibraryDisabled(kWMVCoreSoName)) return;
  const std::string beside = BesideProgram();
  // Kept mapped after the unload at exit, so leak reports can still name its code.
  if (!beside.empty()) g_Handle = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (g_Handle == nullptr) g_Handle = ::dlopen(kWMVCoreSoName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (g_Handle == nullptr) return;
  Resolve(g_EntryPoints.WMCreateSyncReader, "WMCreateSyncReader");
  Resolve(g_EntryPoints.WMCreateWriter, "WMCreateWriter");
  Resolve(g_EntryPoints.WMCreateWriterFileSink, "WMCreateWriterFileSink");
  Resolve(g_EntryPoints.WMCreateProfileManager, "WMCreateProfileManager");
  Resolve(g_EntryPoints.WMCreateReader, "WMCreateReader");
  Resolve(g_EntryPoints.WMCreateWriterNetworkSink, "WMCreateWriterNetworkSink");
  g_Loaded = true;
}

void UnloadWMVCoreLibrary() {
  std::lock_guard lock(LibLoadCS());
  if (!g_Loaded.exchange(false)) return;
  g_EntryPoints = TWMVCoreEntryPoints{};
  ::dlclose(g_Handle);
  g_Handle = nullptr;
}

bool WMVCoreLoaded() { return g_Loaded.load(); }

const TWMVCoreEntryPoints& WMVCore() { return g_EntryPoints; }

std::string WMVCoreMissingMessage() {
  return std::string(kWMVCoreSoName) + " library could not be loaded.";
}

}  // namespace zelvo
