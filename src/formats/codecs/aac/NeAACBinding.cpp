/*
 * Loads libfaad.so.2 on demand into the neaac entry-point pointers, through one library object
 * shared by the process.
 */
#include "NeAACBinding.h"

#include <mutex>

#include "DynamicLibrary.h"

namespace zelvo::neaac {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library("libfaad.so.2");
  return library;
}

}  // namespace

void LoadNeAACLibrary() {
  if (NeAACLoaded.load(std::memory_order_acquire)) return;
// Each entry becomes its name as a string, paired with the address of the pointer that Load fills.
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  if (Library().Load({ZELVO_NEAAC_ENTRY_POINTS(ZELVO_ENTRY_SLOT)}))
    NeAACLoaded.store(true, std::memory_order_release);
#undef ZELVO_ENTRY_SLOT
}

std::string NeAACMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::neaac
