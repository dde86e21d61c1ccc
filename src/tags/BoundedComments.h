#pragma once
// Vorbis comments (FLAC's VORBIS_COMMENT block, the comment header of Ogg Vorbis and Opus)
// read within bounds, as BoundedId3v2.h does for ID3v2: entries are read by their lengths and
// copied with every entry in bounds. A long text is cut at a character boundary (still longer
// than the text cap, so its value is shortened and reported as the whole one would be); an
// embedded picture over the picture limit is left out; past the copy limit the rest is left out.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BoundedId3v2.h"

namespace zelvo {

// The comment's bytes in order, as far as they go: Read fills up to N bytes and Skip passes
// up to N bytes; both return the count (fewer at the end).
struct TCommentBytes {
  std::function<size_t(void* Out, size_t N)> Read;
  std::function<uint64_t(uint64_t N)> Skip;
};

// A METADATA_BLOCK_PICTURE entry (base64 of a FLAC picture block) above this is left out.
inline constexpr size_t kCommentPictureLimit = (16 * 1024 * 1024 + 64 * 1024) / 3 * 4;

struct TBoundedComments {
  // Whether an entry was out of bounds (then Copy is the comment to read instead).
  bool Bounded = false;
  // The comment as read, with every entry within bounds: the magic (Magic's bytes), vendor,
  // count, entries and whatever followed them (the framing bit).
  std::string Copy;
  bool TextsCut = false;
  std::vector<TLeftOutPicture> PicturesLeftOut;
  bool RestLeftOut = false;
  bool Damaged = false;  // the bytes ended before the entries: nothing is to be replaced
};

// Magic: the bytes before the vendor ("\x03vorbis", "OpusTags"; empty for FLAC's block).
TBoundedComments ReadBoundedComments(const TCommentBytes& Bytes, const std::string& Magic);

// Whether ReadBoundedComments would find every entry within bounds (and nothing to copy),
// told from the entries' sizes alone: an entry is passed over unread, only the key of one
// above the text limit is read. A comment made large by pictures within bounds is so checked
// at every open without reading its pictures. False also where the sizes leave any doubt
// (bytes that end early): ReadBoundedComments then decides.
bool CommentsWithinBounds(const TCommentBytes& Bytes, const std::string& Magic);

}  // namespace zelvo
