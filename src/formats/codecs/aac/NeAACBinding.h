#pragma once
// The binding unit `neaac`: the AAC decoder libfaad.so.2, loaded at run time by its soname
// (never linked), with one process-wide pointer per entry point the readers call, typed
// from the library's own header.
#include <neaacdec.h>

#include <atomic>
#include <string>

namespace zelvo::neaac {

#define ZELVO_NEAAC_ENTRY_POINTS(X)                                                         \
  X(NeAACDecOpen) X(NeAACDecGetCurrentConfiguration) X(NeAACDecSetConfiguration)           \
  X(NeAACDecInit) X(NeAACDecInit2) X(NeAACDecAudioSpecificConfig) X(NeAACDecDecode)        \
  X(NeAACDecGetErrorMessage) X(NeAACDecClose)

// Written once by LoadNeAACLibrary before NeAACLoaded becomes true; read only after it is
// seen true.
#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_NEAAC_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

inline std::atomic<bool> NeAACLoaded{false};

// Loads libfaad.so.2 unless it is loaded already; a failure leaves NeAACLoaded false and is
// tried again at the next call. Takes LibLoadCS.
void LoadNeAACLibrary();

// "libfaad.so.2 library could not be loaded."
std::string NeAACMissingMessage();

}  // namespace zelvo::neaac
