#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "wmvwriter.h"

namespace zelvo::wmv {

// One constant-bitrate format an encoder really produces.
struct TCodecFormat {
  int Channels = 0;
  int SampleRate = 0;
  uint32_t Bitrate = 0;     // bits per second, as the encoder settles it
  uint32_t BlockAlign = 0;  // bytes per coded block
  std::u16string Description;
};

// One audio codec the runtime writes, with its formats in the runtime's order.
struct TCodecEntry {
  int CodecId = 0;    // FFmpeg's codec id
  uint16_t Tag = 0;   // wave format tag
  GUID Subtype{};
  std::u16string Name;
  std::vector<TCodecFormat> Formats;
};

// The codecs FFmpeg can encode for WMA, each format found by opening the encoder with it.
// Built once, on first use.
const std::vector<TCodecEntry>& CodecCatalog();

// The codec of a wave format tag, or nullptr.
const TCodecEntry* CodecByTag(uint16_t Tag);

}  // namespace zelvo::wmv
