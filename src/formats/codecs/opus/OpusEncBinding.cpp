/*
 * Loads libopusenc when it is first needed and fills the header's function pointers, one slot per
 * name in the entry-point list. OpusEncLoaded is set, with release ordering, only after every name
 * resolves, so a caller that sees it true also sees the pointers.
 */
#include "OpusEncBinding.h"

#include "DynamicLibrary.h"

namespace zelvo::opusenc {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library(kOpusEncSoName);
  return library;
}

}  // namespace

void LoadOpusEncLibrary() {
  if (OpusEncLoaded.load(std::memory_order_acquire)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  if (Library().Load({ZELVO_OPUSENC_ENTRY_POINTS(ZELVO_ENTRY_SLOT)}))
    OpusEncLoaded.store(true, std::memory_order_release);
#undef ZELVO_ENTRY_SLOT
}

std::string OpusEncMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::opusenc
