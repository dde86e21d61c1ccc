#pragma once
#include <cstdint>

#include "WavType.h"

namespace zelvo::ima {

// IMA (DVI) ADPCM blocks: per channel a 4-byte header (first sample, step index, 0), then
// 4-bit codes, low nibble first. Mono packs the codes in order; stereo alternates groups of
// 4 bytes (8 codes) of the left and of the right channel.

// Frames one block of BlockBytes holds: 2 x (B - 4) + 1 for mono, (B - 8) + 1 for stereo.
uint32_t FramesPerBlock(uint32_t BlockBytes, uint32_t Channels);

// Whether a block of this size can be laid out for this channel count: one or two
// channels, room for the headers, whole 8-byte groups for stereo.
bool BlockLayoutUsable(uint32_t BlockBytes, uint32_t Channels);

// Decodes one block (whose layout must be usable) into interleaved 16-bit samples;
// Out holds FramesPerBlock x Channels values. A step index above 88 in a header counts as 88.
void DecodeBlock(const uint8_t* Block, uint32_t BlockBytes, uint32_t Channels, int16_t* Out,
                 TDVI_ADPCM_STATE_STEREO& State);

// Encodes FramesPerBlock interleaved frames into one block of BlockBytes; the step indexes
// of State are where the block starts and are left where it ends.
void EncodeBlock(const int16_t* In, uint32_t BlockBytes, uint32_t Channels, uint8_t* Block,
                 TDVI_ADPCM_ENCODE_STATE_STEREO& State);

}  // namespace zelvo::ima
