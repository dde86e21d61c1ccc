#include "Mpg123Binding.h"

#include "DynamicLibrary.h"

namespace zelvo::mpg123 {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library("libmpg123.so.0");
  return library;
}

// Whether mpg123_init succeeded; written once by the loader's Ready, under LibLoadCS.
bool InitSucceeded = false;

}  // namespace

void LoadMpg123Library() {
  if (Mpg123Loaded.load(std::memory_order_acquire)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  // mpg123_init is required before the first handle by libraries older than 1.27 (harmless
  // after) and runs once, before any caller sees the library loaded.
  const bool loaded = Library().Load({ZELVO_MPG123_ENTRY_POINTS(ZELVO_ENTRY_SLOT)},
                                     [] { InitSucceeded = mpg123_init() == MPG123_OK; });
#undef ZELVO_ENTRY_SLOT
  // Load returns true only after Ready ran, and its loaded flag orders InitSucceeded.
  if (loaded && InitSucceeded) Mpg123Loaded.store(true, std::memory_order_release);
}

}  // namespace zelvo::mpg123
