#pragma once
// An ID3v2 tag read within bounds. A tag may hold frames far larger than anything the program
// keeps (a 100 MB title), and the libraries that read tags load a tag whole, and copy it more
// than once over. Such a tag is walked frame by frame by the sizes in its headers, seeking
// past what is not kept, into a copy whose every frame is in bounds: a long text frame is cut
// (still longer than the text cap, so its value is shortened and reported as the whole one
// would be), a picture over the picture limit and any other large frame are left out. The
// copy then stands in for the tag (SplicedStream.h) wherever a library reads it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zelvo {

// Reads up to Bytes bytes at an absolute offset; returns the count read (fewer at the end or
// on an error).
using TReadAt = std::function<size_t(uint64_t Offset, void* Buffer, size_t Bytes)>;

// Text frames above this are cut to it: more bytes than 64 KiB of text takes in any of ID3v2's
// encodings (UTF-8 needs at most three bytes for each UTF-16 unit).
inline constexpr size_t kId3v2TextFrameLimit = 128 * 1024;
// Picture frames above this are left out (the picture limit of the tag transfer, plus room for
// the frame's MIME type and description).
inline constexpr size_t kId3v2PictureFrameLimit = 16 * 1024 * 1024 + 64 * 1024;
// The copy holds at most this much; frames past it are left out.
inline constexpr size_t kId3v2CopyLimit = 64 * 1024 * 1024;

struct TLeftOutPicture {
  int Type = 0;        // the ID3v2 picture type (3: front cover)
  uint64_t Bytes = 0;  // the picture's data
};

struct TBoundedId3v2 {
  // The tag's bytes in the file, header (and footer) included; 0 when there is no tag.
  uint64_t TagSize = 0;
  // Whether something was out of bounds: Copy is then the tag to read instead (empty when the
  // tag cannot be walked at all and is best left out whole). Otherwise the tag is read as it is.
  bool Bounded = false;
  std::string Copy;
  bool TextsCut = false;
  std::vector<TLeftOutPicture> PicturesLeftOut;
  bool RestLeftOut = false;  // frames past kId3v2CopyLimit were left out
};

// The tag whose header is at Offset (End: the end of the file, or of the chunk holding the
// tag). KeepPictures false leaves every picture out of the copy (for a reader that wants the
// texts only); pictures within the limit then do not make the tag bounded by themselves.
TBoundedId3v2 ReadBoundedId3v2(const TReadAt& Read, uint64_t Offset, uint64_t End, bool KeepPictures);

}  // namespace zelvo
