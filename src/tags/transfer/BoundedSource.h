#pragma once
// The source as TagLib reads it for the tag transfer. TagLib loads a tag whole, and copies it
// more than once over; a source whose tag holds a frame out of bounds (a 100 MB title) is read
// through a view in which that tag is a copy within bounds (BoundedId3v2.h), the rest of the
// file as it is. Every other source is TagLib's own file stream, read exactly as before.
#include <taglib/tiostream.h>

#include <memory>
#include <string>
#include <vector>

#include "BoundedId3v2.h"

namespace zelvo::tagtransfer {

struct TBoundedSource {
  std::unique_ptr<TagLib::IOStream> Stream;  // null when the file cannot be opened
  bool Bounded = false;                      // Stream is a view with a tag copied within bounds
  // What the copy left out or cut, for the result's warnings.
  bool TextsCut = false;
  std::vector<TLeftOutPicture> PicturesLeftOut;
  bool RestLeftOut = false;
};

// Extension is the source's, in lower case, as the transfer chose TagLib's reader by it.
TBoundedSource OpenBoundedSource(const std::string& Path, const std::string& Extension);

// The view alone, for a reader that wants no report (the file list's probe); the format by the
// name's extension. Null when the file's tags are within bounds or it cannot be read.
std::unique_ptr<TagLib::IOStream> OpenBoundedView(const std::string& Path);

}  // namespace zelvo::tagtransfer
