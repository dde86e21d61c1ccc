/*
 * Loads TagLib's C binding when it is first needed and fills the function pointers declared in the
 * header, one slot per name in the entry-point list. TagLibLoaded is set, with release ordering,
 * only when Load resolves the whole list; after that the acquire check returns at once.
 */
#include "TagLibBinding.h"

#include <mutex>

#include "DynamicLibrary.h"

namespace zelvo::taglib {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library("libtag_c.so.0");
  return library;
}

}  // namespace

void LoadTagLibLibrary() {
  if (TagLibLoaded.load(std::memory_order_acquire)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  if (Library().Load({ZELVO_TAGLIB_ENTRY_POINTS(ZELVO_ENTRY_SLOT)}))
    TagLibLoaded.store(true, std::memory_order_release);
#undef ZELVO_ENTRY_SLOT
}

std::string TagLibMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::taglib
