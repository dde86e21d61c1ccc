#pragma once
#include <cstdint>
#include <vector>

#include "Box.h"

namespace zelvo::mp4 {

// What a track's first sample description (stsd) says of its coding.
struct TSampleDescription {
  bool Aac = false;              // an mp4a entry whose decoder configuration names AAC
  std::vector<uint8_t> Config;   // the AAC decoder configuration of an entry
  // An Apple Lossless entry: its configuration box whole (size, "alac", version and flags,
  // the 24-byte ALAC cookie), as decoders take it.
  bool Alac = false;
  std::vector<uint8_t> AlacConfig;
  uint32_t SampleRate = 0;       // audio entries: from the configuration where it says, else the entry
  uint32_t Channels = 0;
  uint32_t AverageBitrate = 0;   // the decoder configuration's figure, 0 when not given
};

// Audio tells the entry's layout (a sound track's, from its handler); other entries give only
// the bitrate of an MPEG-4 decoder configuration they hold.
void ReadSampleDescription(TSource& Source, const TBox& Stsd, bool Audio, TSampleDescription& Description);

}  // namespace zelvo::mp4
