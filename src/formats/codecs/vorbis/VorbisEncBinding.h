#pragma once
// The binding unit `VorbisEnc`: the Vorbis encoder set-up, libvorbisenc.so.2, loaded at run
// time: quality or managed-bitrate parameters for the writer.
#include <vorbis/vorbisenc.h>

#include <atomic>
#include <string>

namespace zelvo::VorbisEnc {

#define ZELVO_VORBISENC_ENTRY_POINTS(X) \
  X(vorbis_encode_init) X(vorbis_encode_setup_vbr) X(vorbis_encode_setup_init)

// Set once every entry point was found; the pointers are written before and never after.
inline std::atomic<bool> VorbisEncLoaded{false};

#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_VORBISENC_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

// Loads libvorbisenc.so.2 unless already loaded, entirely under LibLoadCS; a failure leaves
// VorbisEncLoaded false and is retried at the next call.
void LoadVorbisEncLibrary();

// "libvorbisenc.so.2 library could not be loaded."
std::string VorbisEncMissingMessage();

}  // namespace zelvo::VorbisEnc
