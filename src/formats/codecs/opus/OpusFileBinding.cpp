/*
 * Loads libopusfile when it is first needed and fills the header's function pointers, one slot per
 * name in the entry-point list. OpusFileLoaded is set, with release ordering, only after every
 * name resolves; a later acquire read then sees all the pointers.
 */
#include "OpusFileBinding.h"

#include "DynamicLibrary.h"

namespace zelvo::opusfile {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library(kOpusFileSoName);
  return library;
}

}  // namespace

void LoadOpusFileLibrary() {
  if (OpusFileLoaded.load(std::memory_order_acquire)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  if (Library().Load({ZELVO_OPUSFILE_ENTRY_POINTS(ZELVO_ENTRY_SLOT)}))
    OpusFileLoaded.store(true, std::memory_order_release);
#undef ZELVO_ENTRY_SLOT
}

std::string OpusFileMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::opusfile
