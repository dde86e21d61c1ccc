#pragma once
// Where a source's tags are out of bounds, the splices (SplicedStream.h) that put a copy within
// bounds in their place, one function for each layout: the decoders and TagLib then read the
// view instead of the file. Each returns no splice when the tags are within bounds, so such a
// file is read exactly as it is.
#include <functional>
#include <memory>
#include <vector>

#include "BoundedId3v2.h"
#include "SplicedStream.h"

namespace zelvo {

// What the copies cut or left out, for the warnings.
struct TTagBounds {
  bool TextsCut = false;
  std::vector<TLeftOutPicture> PicturesLeftOut;
  bool RestLeftOut = false;
};

// An ID3v2 tag at the start of the file (MP3); KeepPictures as for ReadBoundedId3v2.
std::vector<TSplice> LeadingId3v2Splices(TStream& File, bool KeepPictures, TTagBounds& Bounds);
// A WAV file's "id3 " chunk and LIST chunks (TagLib reads every LIST chunk whole: an INFO list
// keeps its entries within bounds, another kind only its type); the RIFF size follows.
std::vector<TSplice> WavTagSplices(TStream& File, TTagBounds& Bounds);
// A FLAC file's VORBIS_COMMENT block (also after a leading ID3v2 tag).
std::vector<TSplice> FlacCommentSplices(TStream& File, TTagBounds& Bounds);
// The comment header of an Ogg Vorbis or Opus stream (the first stream of the file). Its pages
// up to the end of the last header are laid out anew, as many as before (the rest empty), so
// every later page keeps its sequence number.
std::vector<TSplice> OggCommentSplices(TStream& File, TTagBounds& Bounds);
// The iTunes items of an MP4 file (moov/udta/meta/ilst). KeepOffsets leaves every byte after
// an item where it was (the rest of a cut item becomes a free atom), for a reader that follows
// the sample table's offsets; otherwise the items shrink and the atoms around them follow.
std::vector<TSplice> Mp4TagSplices(TStream& File, bool KeepOffsets, TTagBounds& Bounds);

// One of the functions above.
using TSpliceFinder = std::function<std::vector<TSplice>(TStream& File, TTagBounds& Bounds)>;

// The view a decoder reads instead of File when Find puts copies within bounds in place of
// its tags; null when the tags are within bounds, or when File cannot be read (the decoder's
// own reads then meet the same error and report it). File's position is left as it was.
std::unique_ptr<TSplicedStream> BoundedView(TStream& File, const TSpliceFinder& Find);

}  // namespace zelvo
