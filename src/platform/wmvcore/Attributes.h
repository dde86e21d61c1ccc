#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wmvcore.h"

struct AVFormatContext;

namespace zelvo::wmv {

class TStreamIO;

// One file-level attribute as the header interface hands it out.
struct TAttribute {
  std::u16string Name;
  WMT_ATTR_DATATYPE Type;
  std::vector<uint8_t> Value;  // strings are UTF-16 with their NUL
};

// The attributes of an open file: "Duration", "Bitrate", "IsVBR" and the text attributes
// ("Title", "Author", "WM/AlbumTitle", ...) from the container's tags (ASF attributes,
// ID3v2 and ID3v1).
std::vector<TAttribute> CollectAttributes(AVFormatContext* Format, int AudioStream, TStreamIO& IO);

// Whether the first MPEG audio frame of Data (after a leading ID3v2 tag) carries a Xing or
// VBRI header of a variable-bitrate file; an "Info" header or none means constant bitrate.
bool Mp3HasVbrHeader(const uint8_t* Data, size_t Size);

}  // namespace zelvo::wmv
