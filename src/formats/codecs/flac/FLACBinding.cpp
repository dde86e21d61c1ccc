/*
 * Loads libFLAC.so.12 on demand into the flac entry-point pointers, through one library object
 * shared by the process.
 */
#include "FLACBinding.h"

#include <mutex>

#include "DynamicLibrary.h"

namespace zelvo::flac {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library("libFLAC.so.12");
  return library;
}

}  // namespace

void LoadFLACLibrary() {
  // The acquire load pairs with the release store below, so a reader that sees the flag set also
  // sees the filled pointers.
  if (FLACLoaded.load(std::memory_order_acquire)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  if (Library().Load({ZELVO_FLAC_ENTRY_POINTS(ZELVO_ENTRY_SLOT)}))
    FLACLoaded.store(true, std::memory_order_release);
#undef ZELVO_ENTRY_SLOT
}

std::string FLACMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::flac
