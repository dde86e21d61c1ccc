#include "OggBinding.h"

#include <mutex>

#include "DynamicLibrary.h"
#include "LibLoad.h"

namespace zelvo::ogg {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library("libogg.so.0");
  return library;
}

}  // namespace

void LoadOggLibrary() {
  std::lock_guard lock(LibLoadCS());
  if (OggLoaded.load(std::memory_order_relaxed)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  if (!Library().Load({ZELVO_OGG_ENTRY_POINTS(ZELVO_ENTRY_SLOT)})) return;
#undef ZELVO_ENTRY_SLOT
  OggLoaded.store(true, std::memory_order_release);
}

std::string OggMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::ogg
