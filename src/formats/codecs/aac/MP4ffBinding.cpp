#include "MP4ffBinding.h"

#include "DynamicLibrary.h"

namespace zelvo::mp4ff {

namespace {

constexpr const char* kSoName = "libmp4ff.so";

// The project installs the library beside its programs; that copy wins over any other.
DynamicLibrary& Library() {
  static DynamicLibrary library(kSoName, DynamicLibrary::TSearch::sBesideProgramFirst);
  return library;
}

}  // namespace

void LoadMP4ffLibrary() {
  if (MP4ffLoaded.load(std::memory_order_acquire)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  if (Library().Load({ZELVO_MP4FF_ENTRY_POINTS(ZELVO_ENTRY_SLOT)}))
    MP4ffLoaded.store(true, std::memory_order_release);
#undef ZELVO_ENTRY_SLOT
}

std::string MP4ffMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::mp4ff
