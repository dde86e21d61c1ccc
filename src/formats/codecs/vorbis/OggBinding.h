#pragma once
// The binding unit `ogg`: Ogg framing, libogg.so.0, loaded at run time. The Vorbis writer
// builds its logical stream and pages with it.
#include <ogg/ogg.h>

#include <atomic>
#include <string>

namespace zelvo::ogg {

#define ZELVO_OGG_ENTRY_POINTS(X)                                                     \
  X(ogg_stream_init) X(ogg_stream_clear) X(ogg_stream_packetin) X(ogg_stream_pageout) \
  X(ogg_stream_flush) X(ogg_page_eos)

// Set once every entry point was found; the pointers are written before and never after.
inline std::atomic<bool> OggLoaded{false};

#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_OGG_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

// Loads libogg.so.0 unless already loaded, entirely under LibLoadCS; a failure leaves
// OggLoaded false and is retried at the next call.
void LoadOggLibrary();

// "libogg.so.0 library could not be loaded."
std::string OggMissingMessage();

}  // namespace zelvo::ogg
