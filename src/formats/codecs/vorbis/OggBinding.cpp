/*
 * Fills the Ogg entry-point pointers from one function-local library object and sets OggLoaded
 * only when Load reports success.
 */
#include "OggBinding.h"

#include <mutex>

#include "DynamicLibrary.h"

namespace zelvo::ogg {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library("libogg.so.0");
  return library;
}

}  // namespace

void LoadOggLibrary() {
  if (OggLoaded.load(std::memory_order_acquire)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  // A failed Load leaves the flag false, so the next call tries the whole list again.
  if (Library().Load({ZELVO_OGG_ENTRY_POINTS(ZELVO_ENTRY_SLOT)}))
    OggLoaded.store(true, std::memory_order_release);
#undef ZELVO_ENTRY_SLOT
}

std::string OggMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::ogg
