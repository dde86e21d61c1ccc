#pragma once
// How one "key=value" comment of a Vorbis stream lands in a tag set, and how the tag set
// fills the format-neutral one.
#include <string_view>

#include "Au_Tags.h"

namespace zelvo {

// Keys artist, album, title, date, genre and tracknumber (any letter case) set the matching
// field of Tags to the UTF-8 value; a later comment with the same key replaces an earlier
// one. Other keys, an empty key and a comment without "=" change nothing.
void ApplyVorbisComment(TVorbisTags& Tags, std::string_view Entry);

// Clears Common and fills it from Tags: artist, album, title and genre as they are, Year
// from date and Track from tracknumber as 8-bit text in the process's code page.
void FillCommonTags(const TVorbisTags& Tags, TCommonTags& Common);

}  // namespace zelvo
