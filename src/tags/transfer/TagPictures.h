#pragma once
// Pictures in each tag format's own form: ID3v2 APIC frames (MP3, and a WAV file's "id3 "
// chunk), FLAC PICTURE blocks, METADATA_BLOCK_PICTURE comments (Ogg Vorbis, Opus), MP4
// "covr" items and ASF WM/Picture attributes. The picture data is carried whole, never
// decoded or re-encoded.
#include <taglib/tbytevector.h>
#include <taglib/tfile.h>
#include <taglib/tstring.h>

#include <string>
#include <vector>

namespace zelvo::tagtransfer {

struct TPicture {
  int Type = 3;  // the ID3v2 picture type numbering, which FLAC and ASF share (3: front cover)
  TagLib::String Mime;
  TagLib::String Description;
  TagLib::ByteVector Data;
  // Known only from FLAC and Ogg sources; 0 where unknown.
  int Width = 0;
  int Height = 0;
  int ColorDepth = 0;
  int NumColors = 0;
};

// The pictures of an opened source, in its order; none for a format that holds none.
std::vector<TPicture> ReadPictures(TagLib::File& Source);

// Replaces Target's pictures by Pictures (not saved yet). False when Target's format holds
// no pictures (nothing is changed then).
bool WritePictures(TagLib::File& Target, const std::vector<TPicture>& Pictures);

// "Front Cover", "Back Cover", ... for the result's lists.
std::string PictureTypeName(int Type);

}  // namespace zelvo::tagtransfer
