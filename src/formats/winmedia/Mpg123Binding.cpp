#include "Mpg123Binding.h"

#include <mutex>

#include "DynamicLibrary.h"
#include "LibLoad.h"

namespace zelvo::mpg123 {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library("libmpg123.so.0");
  return library;
}

}  // namespace

void LoadMpg123Library() {
  if (Mpg123Loaded.load(std::memory_order_acquire)) return;
  std::lock_guard lock(LibLoadCS());
  if (Mpg123Loaded.load(std::memory_order_relaxed)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  if (!Library().Load({ZELVO_MPG123_ENTRY_POINTS(ZELVO_ENTRY_SLOT)})) return;
#undef ZELVO_ENTRY_SLOT
  // Required before the first handle by libraries older than 1.27; harmless after.
  if (mpg123_init() != MPG123_OK) return;
  Mpg123Loaded.store(true, std::memory_order_release);
}

}  // namespace zelvo::mpg123
