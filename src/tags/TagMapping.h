#pragma once
// The source's common tags in the tag forms the writers take. Each set is made afresh, so
// nothing of an earlier file stays in a writer that is given it.
#include <memory>

#include "CommonTags.h"
#include "Id3v1Tags.h"
#include "Id3v2Tags.h"
#include "VorbisTags.h"

namespace zelvo {

// The 8-bit ID3v1 block: texts in the process's code page, the year and the track as the
// leading numbers of their texts ("3/12" is track 3) when they fit the block.
std::unique_ptr<TId3v1Tags> Id3v1FromCommon(const TCommonTags& Source);
// ID3v2 text frames (MP3, and WMA, whose writer turns them into attributes).
std::unique_ptr<TId3v2Tags> Id3v2FromCommon(const TCommonTags& Source);
// Vorbis comments (Ogg Vorbis, FLAC and every other Vorbis-comment format).
std::unique_ptr<TVorbisTags> VorbisCommentsFromCommon(const TCommonTags& Source);

}  // namespace zelvo
