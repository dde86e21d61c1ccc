#pragma once
// The binding unit of SDL2's audio part: libSDL2-2.0.so.0, loaded at run time by its soname
// (never linked), one process-wide pointer per entry point, typed from SDL's own header.
#include <SDL2/SDL.h>

#include <atomic>
#include <string>

namespace zelvo::sdl {

#define ZELVO_SDL2_ENTRY_POINTS(X)                                                  \
  X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_GetError) X(SDL_OpenAudioDevice) \
  X(SDL_CloseAudioDevice) X(SDL_PauseAudioDevice) X(SDL_LockAudioDevice)           \
  X(SDL_UnlockAudioDevice) X(SDL_TLSCleanup)

// Written once by LoadSDL2Library before SDL2Loaded becomes true; read only after it is
// seen true.
#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_SDL2_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

inline std::atomic<bool> SDL2Loaded{false};

// Loads libSDL2-2.0.so.0 unless it is loaded already; a failure leaves SDL2Loaded false and
// is tried again at the next call. Takes LibLoadCS.
void LoadSDL2Library();

// "libSDL2-2.0.so.0 library could not be loaded."
std::string SDL2MissingMessage();

}  // namespace zelvo::sdl
