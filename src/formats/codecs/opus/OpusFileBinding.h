#pragma once
// The binding unit `opusfile`: the Ogg Opus file decoder, libopusfile.so.0, loaded at run time
// (never linked; only its header is used).
#include <opusfile.h>

#include <atomic>
#include <string>

namespace zelvo::opusfile {

#define ZELVO_OPUSFILE_ENTRY_POINTS(X)                                                           \
  X(op_test_callbacks) X(op_test_open) X(op_free) X(op_channel_count) X(op_pcm_total) X(op_tags) \
  X(op_read) X(op_read_stereo) X(op_pcm_seek) X(op_seekable) X(op_link_count) X(op_head)         \
  X(op_set_dither_enabled) X(op_bitrate)

// Set once every entry point was found; the pointers are written before and never after.
inline std::atomic<bool> OpusFileLoaded{false};

#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_OPUSFILE_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

inline constexpr const char* kOpusFileSoName = "libopusfile.so.0";

// Loads libopusfile.so.0 unless it is loaded already; a failure leaves OpusFileLoaded false
// and is tried again at the next call. Takes LibLoadCS.
void LoadOpusFileLibrary();

// "libopusfile.so.0 library could not be loaded."
std::string OpusFileMissingMessage();

}  // namespace zelvo::opusfile
