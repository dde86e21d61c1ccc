/*
 * Fills the codec entry-point pointers from one function-local library object and sets
 * VorbisLoaded only after Load succeeds.
 */
#include "CodecBinding.h"

#include <mutex>

#include "DynamicLibrary.h"

namespace zelvo::Codec {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library("libvorbis.so.0");
  return library;
}

}  // namespace

void LoadVorbisLibrary() {
  // Acquire pairs with the release store below, so seeing true means every pointer is set.
  if (VorbisLoaded.load(std::memory_order_acquire)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  if (Library().Load({ZELVO_CODEC_ENTRY_POINTS(ZELVO_ENTRY_SLOT)}))
    VorbisLoaded.store(true, std::memory_order_release);
#undef ZELVO_ENTRY_SLOT
}

std::string VorbisMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::Codec
