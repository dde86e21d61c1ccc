#pragma once
// The binding unit `mp4ff`: the MP4 reader libmp4ff.so (built by this project), loaded at
// run time from beside the program first, then by the standard search, with one
// process-wide pointer per entry point the MP4 reader calls, typed from the library's own
// header.
#include <mp4ff.h>

#include <atomic>
#include <string>

namespace zelvo::mp4ff {

#define ZELVO_MP4FF_ENTRY_POINTS(X)                                                          \
  X(mp4ff_open_read) X(mp4ff_close) X(mp4ff_total_tracks) X(mp4ff_get_decoder_config)        \
  X(mp4ff_get_alac_config)                                                                   \
  X(mp4ff_free_decoder_config) X(mp4ff_get_sample_rate) X(mp4ff_get_channel_count)           \
  X(mp4ff_num_samples) X(mp4ff_get_avg_bitrate) X(mp4ff_read_sample) X(mp4ff_meta_get_artist) \
  X(mp4ff_meta_get_title) X(mp4ff_meta_get_album) X(mp4ff_meta_get_date)                    \
  X(mp4ff_meta_get_genre) X(mp4ff_meta_get_track)

#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_MP4FF_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

inline std::atomic<bool> MP4ffLoaded{false};

// Loads libmp4ff.so unless it is loaded already; a failure leaves MP4ffLoaded false and is
// tried again at the next call. Takes LibLoadCS.
void LoadMP4ffLibrary();

// "libmp4ff.so library could not be loaded."
std::string MP4ffMissingMessage();

}  // namespace zelvo::mp4ff
