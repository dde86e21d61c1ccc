#pragma once
// The binding unit `mpg123`: the MP3 decoder libmpg123.so.0, loaded at run time by its
// soname (never linked), with one process-wide pointer per entry point TMP3In calls, typed
// from the library's own header.
#include <mpg123.h>

#include <atomic>

namespace zelvo::mpg123 {

#define ZELVO_MPG123_ENTRY_POINTS(X)                                                         \
  X(mpg123_init) X(mpg123_new) X(mpg123_delete) X(mpg123_param) X(mpg123_format_none)        \
  X(mpg123_format) X(mpg123_replace_reader_handle) X(mpg123_open_handle) X(mpg123_close)    \
  X(mpg123_getformat) X(mpg123_decode_frame) X(mpg123_scan) X(mpg123_length) X(mpg123_seek) \
  X(mpg123_info) X(mpg123_id3) X(mpg123_meta_check) X(mpg123_tell_stream) X(mpg123_getstate)

// Written once by LoadMpg123Library before Mpg123Loaded becomes true; read only after it is
// seen true.
#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_MPG123_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

inline std::atomic<bool> Mpg123Loaded{false};

// Loads libmpg123.so.0 unless it is loaded already; a failure leaves Mpg123Loaded false and
// is tried again at the next call (a failed mpg123_init is final). Takes LibLoadCS.
void LoadMpg123Library();

}  // namespace zelvo::mpg123
