/*
 * Binds SDL2 lazily: a function-local static library object resolves each entry point listed in
 * ZELVO_SDL2_ENTRY_POINTS into its pointer, and only full success publishes SDL2Loaded with
 * release order.
 */
#include "SDL2Binding.h"

#include "DynamicLibrary.h"

namespace zelvo::sdl {

namespace {

DynamicLibrary& Library() {
  static DynamicLibrary library("libSDL2-2.0.so.0");
  return library;
}

}  // namespace

void LoadSDL2Library() {
  if (SDL2Loaded.load(std::memory_order_acquire)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  if (Library().Load({ZELVO_SDL2_ENTRY_POINTS(ZELVO_ENTRY_SLOT)}))
    SDL2Loaded.store(true, std::memory_order_release);
#undef ZELVO_ENTRY_SLOT
}

std::string SDL2MissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::sdl
