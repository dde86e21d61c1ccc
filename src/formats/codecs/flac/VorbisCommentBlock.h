#pragma once
// The Vorbis-comment metadata block the FLAC writer puts in place of the library's own.
#include <cstdint>
#include <string>
#include <vector>

#include "Au_Tags.h"

namespace zelvo {

// The block's contents: the vendor text, then each field either empty or one complete
// UTF-8 comment ("key=value"), in the order they are written.
struct TVComments {
  std::string Vendor, Title, Artist, Album, Date, Genre, Track, Disc, Reference, TrackGain,
      TrackPeak, AlbumGain, AlbumPeak;
};

// The comments the tags give: a field for every tag that is not empty.
TVComments MakeVComments(const TVorbisTags& Tags);

// A whole FLAC metadata block of type 4 (header included): vendor length and text, comment
// count, then each non-empty comment as length and text, lengths little-endian. Last sets
// the last-block bit. Comments that would push the block past the 24-bit length field are
// left out (the block would otherwise be unreadable).
std::vector<uint8_t> BuildVorbisCommentBlock(const TVComments& Comments, bool Last);

}  // namespace zelvo
