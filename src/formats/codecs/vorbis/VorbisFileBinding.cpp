/*
 * Fills the file-decoder entry points from one function-local library object and sets
 * VorbisFileLoaded only when Load succeeds.
 */
#include "VorbisFileBinding.h"

#include <mutex>

#include "DynamicLibrary.h"

namespace zelvo::VorbisFile {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library("libvorbisfile.so.3");
  return library;
}

}  // namespace

void LoadVorbisFileLibrary() {
  if (VorbisFileLoaded.load(std::memory_order_acquire)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  // The slot macro turns each name into a string, so the header's list alone decides which symbols
  // Load looks up.
  if (Library().Load({ZELVO_VORBISFILE_ENTRY_POINTS(ZELVO_ENTRY_SLOT)}))
    VorbisFileLoaded.store(true, std::memory_order_release);
#undef ZELVO_ENTRY_SLOT
}

std::string VorbisFileMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::VorbisFile
