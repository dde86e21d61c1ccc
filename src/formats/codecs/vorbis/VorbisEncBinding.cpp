/*
 * Fills the encoder set-up entry points from one function-local library object and marks them
 * usable only after Load succeeds.
 */
#include "VorbisEncBinding.h"

#include <mutex>

#include "DynamicLibrary.h"

namespace zelvo::VorbisEnc {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library("libvorbisenc.so.2");
  return library;
}

}  // namespace

void LoadVorbisEncLibrary() {
  // Acquire pairs with the release store, so a true flag means every pointer is set.
  if (VorbisEncLoaded.load(std::memory_order_acquire)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  if (Library().Load({ZELVO_VORBISENC_ENTRY_POINTS(ZELVO_ENTRY_SLOT)}))
    VorbisEncLoaded.store(true, std::memory_order_release);
#undef ZELVO_ENTRY_SLOT
}

std::string VorbisEncMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::VorbisEnc
