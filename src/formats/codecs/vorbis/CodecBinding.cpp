#include "CodecBinding.h"

#include <mutex>

#include "DynamicLibrary.h"
#include "LibLoad.h"

namespace zelvo::Codec {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library("libvorbis.so.0");
  return library;
}

}  // namespace

void LoadVorbisLibrary() {
  std::lock_guard lock(LibLoadCS());
  if (VorbisLoaded.load(std::memory_order_relaxed)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  if (!Library().Load({ZELVO_CODEC_ENTRY_POINTS(ZELVO_ENTRY_SLOT)})) return;
#undef ZELVO_ENTRY_SLOT
  VorbisLoaded.store(true, std::memory_order_release);
}

std::string VorbisMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::Codec
