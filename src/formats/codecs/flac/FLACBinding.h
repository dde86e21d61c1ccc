#pragma once
// The binding unit `FLAC`: libFLAC.so.12, loaded at run time by its soname (never linked),
// with one process-wide pointer per entry point the reader and the writer call. Each
// pointer is typed from the library's own header, so the signatures cannot drift.
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <atomic>
#include <string>

namespace zelvo::flac {

#define ZELVO_FLAC_ENTRY_POINTS(X)                                                         \
  X(FLAC__stream_decoder_new) X(FLAC__stream_decoder_delete)                               \
  X(FLAC__stream_decoder_set_md5_checking) X(FLAC__stream_decoder_set_metadata_respond_all) \
  X(FLAC__stream_decoder_init_stream) X(FLAC__stream_decoder_process_single)               \
  X(FLAC__stream_decoder_get_state) X(FLAC__stream_decoder_seek_absolute)                  \
  X(FLAC__stream_decoder_reset) X(FLAC__stream_decoder_finish)                             \
  X(FLAC__stream_encoder_new) X(FLAC__stream_encoder_delete)                               \
  X(FLAC__stream_encoder_set_verify) X(FLAC__stream_encoder_set_channels)                  \
  X(FLAC__stream_encoder_set_bits_per_sample) X(FLAC__stream_encoder_set_sample_rate)      \
  X(FLAC__stream_encoder_set_do_mid_side_stereo)                                           \
  X(FLAC__stream_encoder_set_loose_mid_side_stereo) X(FLAC__stream_encoder_set_blocksize)  \
  X(FLAC__stream_encoder_set_compression_level) X(FLAC__stream_encoder_set_max_lpc_order)  \
  X(FLAC__stream_encoder_set_qlp_coeff_precision)                                          \
  X(FLAC__stream_encoder_set_do_qlp_coeff_prec_search)                                     \
  X(FLAC__stream_encoder_set_min_residual_partition_order)                                 \
  X(FLAC__stream_encoder_set_max_residual_partition_order)                                 \
  X(FLAC__stream_encoder_set_do_exhaustive_model_search)                                   \
  X(FLAC__stream_encoder_set_total_samples_estimate) X(FLAC__stream_encoder_init_stream)   \
  X(FLAC__stream_encoder_process_interleaved) X(FLAC__stream_encoder_finish)

// Written once by LoadFLACLibrary before FLACLoaded becomes true; read only after it is
// seen true.
#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_FLAC_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

inline std::atomic<bool> FLACLoaded{false};

// Loads libFLAC.so.12 unless it is loaded already; a failure leaves FLACLoaded false and is
// tried again at the next call. Takes LibLoadCS.
void LoadFLACLibrary();

// "libFLAC.so.12 library could not be loaded."
std::string FLACMissingMessage();

}  // namespace zelvo::flac
