#pragma once
// The binding unit `opusenc`: the Ogg Opus encoder, libopusenc.so.0, loaded at run time (never
// linked; only its header is used). It resamples any input rate to Opus's 48 kHz itself.
#include <opusenc.h>

#include <atomic>
#include <string>

namespace zelvo::opusenc {

#define ZELVO_OPUSENC_ENTRY_POINTS(X)                                                      \
  X(ope_comments_create) X(ope_comments_destroy) X(ope_comments_add)                       \
  X(ope_encoder_create_callbacks) X(ope_encoder_write_float) X(ope_encoder_drain)          \
  X(ope_encoder_destroy) X(ope_encoder_ctl) X(ope_strerror)

// Set once every entry point was found; the pointers are written before and never after.
inline std::atomic<bool> OpusEncLoaded{false};

#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_OPUSENC_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

inline constexpr const char* kOpusEncSoName = "libopusenc.so.0";

// Loads libopusenc.so.0 unless it is loaded already; a failure leaves OpusEncLoaded false and
// is tried again at the next call. Takes LibLoadCS.
void LoadOpusEncLibrary();

// "libopusenc.so.0 library could not be loaded."
std::string OpusEncMissingMessage();

}  // namespace zelvo::opusenc
