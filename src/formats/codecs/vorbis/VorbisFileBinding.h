#pragma once
// The binding unit `VorbisFile`: the file-level Vorbis decoder, libvorbisfile.so.3, loaded
// at run time. The reader hands it its own stream callbacks; the header's stdio callback
// sets would only be unused statics here.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <atomic>
#include <string>

namespace zelvo::VorbisFile {

#define ZELVO_VORBISFILE_ENTRY_POINTS(X) \
  X(ov_test_callbacks) X(ov_test_open) X(ov_clear) X(ov_info) X(ov_comment) X(ov_pcm_total)       \
  X(ov_read) X(ov_pcm_seek) X(ov_seekable) X(ov_streams) X(ov_bitrate_instant) X(ov_raw_tell)

// Set once every entry point was found; the pointers are written before and never after.
inline std::atomic<bool> VorbisFileLoaded{false};

#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_VORBISFILE_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

// Loads libvorbisfile.so.3 unless already loaded, entirely under LibLoadCS; a failure leaves
// VorbisFileLoaded false and is retried at the next call.
void LoadVorbisFileLibrary();

// "libvorbisfile.so.3 library could not be loaded."
std::string VorbisFileMissingMessage();

}  // namespace zelvo::VorbisFile
