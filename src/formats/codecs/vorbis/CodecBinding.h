#pragma once
// The binding unit `Codec`: the Vorbis codec, libvorbis.so.0, loaded at run time. The writer's
// analysis, block and comment calls go through it.
#include <vorbis/codec.h>

#include <atomic>
#include <string>

namespace zelvo::Codec {

#define ZELVO_CODEC_ENTRY_POINTS(X) \
  X(vorbis_info_init) X(vorbis_info_clear) X(vorbis_comment_init) X(vorbis_comment_add_tag)       \
  X(vorbis_comment_clear) X(vorbis_block_init) X(vorbis_block_clear) X(vorbis_dsp_clear)          \
  X(vorbis_analysis_init) X(vorbis_analysis_headerout) X(vorbis_analysis_buffer)                  \
  X(vorbis_analysis_wrote) X(vorbis_analysis_blockout) X(vorbis_analysis)                         \
  X(vorbis_bitrate_addblock) X(vorbis_bitrate_flushpacket)

// Set once every entry point was found; the pointers are written before and never after.
inline std::atomic<bool> VorbisLoaded{false};

#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_CODEC_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

// Loads libvorbis.so.0 unless already loaded, entirely under LibLoadCS; a failure leaves
// VorbisLoaded false and is retried at the next call.
void LoadVorbisLibrary();

// "libvorbis.so.0 library could not be loaded."
std::string VorbisMissingMessage();

}  // namespace zelvo::Codec
