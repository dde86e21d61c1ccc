#pragma once
// The binding unit `taglib`: TagLib's C binding, libtag_c.so.0, loaded at run time. The MP3
// writer uses it to write ID3v2 fields into a finished file; without it that step is skipped.
#include <taglib/tag_c.h>

#include <atomic>
#include <string>

namespace zelvo::taglib {

#define ZELVO_TAGLIB_ENTRY_POINTS(X)                                                          \
  X(taglib_audioproperties_bitrate) X(taglib_audioproperties_channels)                        \
  X(taglib_audioproperties_length) X(taglib_audioproperties_samplerate)                       \
  X(taglib_file_audioproperties) X(taglib_file_free) X(taglib_file_is_valid) X(taglib_file_new) \
  X(taglib_file_new_type) X(taglib_file_save) X(taglib_file_tag)                              \
  X(taglib_id3v2_set_default_text_encoding) X(taglib_set_string_management_enabled)           \
  X(taglib_set_strings_unicode) X(taglib_tag_album) X(taglib_tag_artist) X(taglib_tag_comment) \
  X(taglib_tag_free_strings) X(taglib_tag_genre) X(taglib_tag_set_album)                      \
  X(taglib_tag_set_artist) X(taglib_tag_set_comment) X(taglib_tag_set_genre)                  \
  X(taglib_tag_set_title) X(taglib_tag_set_track) X(taglib_tag_set_year) X(taglib_tag_title)  \
  X(taglib_tag_track) X(taglib_tag_year)

// Set once every entry point was found; the pointers are written before and never after.
inline std::atomic<bool> TagLibLoaded{false};

#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_TAGLIB_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

// Loads libtag_c.so.0 unless already loaded, entirely under LibLoadCS; a failure leaves
// TagLibLoaded false and is retried at the next call.
void LoadTagLibLibrary();

// "libtag_c.so.0 library could not be loaded."
std::string TagLibMissingMessage();

}  // namespace zelvo::taglib
