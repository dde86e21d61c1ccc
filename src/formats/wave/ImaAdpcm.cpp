/*
 * Encodes and decodes IMA ADPCM blocks for one or two channels. Both directions share Apply, which
 * turns one 4-bit code into a change of the prediction and moves the step index, so the encoder's
 * prediction matches exactly what the decoder rebuilds. Quantise chooses each code, and CodeByte
 * locates its nibble in the block layout.
 */
#include "ImaAdpcm.h"

#include <algorithm>
#include <cstring>

#include "LittleEndian.h"

namespace zelvo::ima {
namespace {

constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// One code applied to a channel's prediction: the same arithmetic in decoder and encoder,
// so both stay in step. The lower bound is -32767, as the format's reference decoder has it.
inline void Apply(int code, int& value, int& index) {
  // index stays within 0..88, the range of kStepTable: callers cap the header index and Apply
  // clamps every update.
  const int step = kStepTable[index];
  // The change is step/8, plus step, step/2 and step/4 for bits 2, 1 and 0; e.g. step 16 with code
  // 5 gives 2 + 16 + 4 = 22, and code 13 gives -22.
  int diff = step >> 3;
  if (code & 4) diff += step;
  if (code & 2) diff += step >> 1;
  if (code & 1) diff += step >> 2;
  if (code & 8) diff = -diff;
  value = std::clamp(value + diff, -32767, 32767);
  index = std::clamp(index + kIndexTable[code], 0, 88);
}

// Greedy: the sign goes into bit 3, then step, step/2 and step/4 are taken off while the remainder
// allows. E.g. step 16 and difference -21: 21 >= 16 sets 4, leaving 5; 5 < 8; 5 >= 4 sets 1,
// giving code 13.
inline int Quantise(int x, int predicted, int index) {
  const int step = kStepTable[index];
  int d = x - predicted;
  int code = 0;
  if (d < 0) {
    code = 8;
    d = -d;
  }
  if (d >= step) {
    code |= 4;
    d -= step;
  }
  if (d >= step / 2) {
    code |= 2;
    d -= step / 2;
  }
  if (d >= step / 4) code |= 1;
  return code;
}

// Where the k-th code after the header of channel ch lives, and in which nibble.
inline uint32_t CodeByte(uint32_t k, uint32_t channels, uint32_t ch) {
  // Mono codes follow the 4-byte header, two per byte; e.g. k = 5 is the high nibble of byte 6.
  if (channels == 1) return 4 + k / 2;
  // After both 4-byte headers, each 8-byte group holds 4 bytes of left codes, then 4 of right;
  // e.g. right-channel k = 9 is in byte 8 + 8 + 0 + 4 = 20, high nibble.
  return 8 + 8 * (k / 8) + (k % 8) / 2 + 4 * ch;
}

}  // namespace

uint32_t FramesPerBlock(uint32_t BlockBytes, uint32_t Channels) {
  // The header sample plus one frame per code; e.g. a 256-byte mono block and a 512-byte stereo
  // block both hold 505 frames.
  if (Channels == 1) return BlockBytes >= 4 ? 2 * (BlockBytes - 4) + 1 : 0;
  if (Channels == 2) return BlockBytes >= 8 ? (BlockBytes - 8) + 1 : 0;
  return 0;
}

bool BlockLayoutUsable(uint32_t BlockBytes, uint32_t Channels) {
  if (Channels == 1) return BlockBytes >= 4;
  // Stereo codes come in whole 8-byte groups, so any remainder after the headers makes the layout
  // unusable.
  if (Channels == 2) return BlockBytes >= 8 && (BlockBytes - 8) % 8 == 0;
  return false;
}

void DecodeBlock(const uint8_t* Block, uint32_t BlockBytes, uint32_t Channels, int16_t* Out,
                 TDVI_ADPCM_STATE_STEREO& State) {
  State.valprev_l = le::S16(Block);
  State.index_l = Block[2];
  if (Channels == 2) {
    State.valprev_r = le::S16(Block + 4);
    State.index_r = Block[6];
  }
  // The first frame comes from the header, so the codes are one fewer than the frames; this relies
  // on a usable layout.
  const uint32_t codes = FramesPerBlock(BlockBytes, Channels) - 1;
  for (uint32_t ch = 0; ch < Channels; ++ch) {
    int value = ch == 0 ? State.valprev_l : State.valprev_r;
    int index = std::min<int>(ch == 0 ? State.index_l : State.index_r, 88);
    Out[ch] = static_cast<int16_t>(value);
    for (uint32_t k = 0; k < codes; ++k) {
      const uint8_t byte = Block[CodeByte(k, Channels, ch)];
      // Even k takes the low nibble, odd k the high one.
      const int code = (k % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
      Apply(code, value, index);
      Out[(k + 1) * Channels + ch] = static_cast<int16_t>(value);
    }
  }
}

void EncodeBlock(const int16_t* In, uint32_t BlockBytes, uint32_t Channels, uint8_t* Block,
                 TDVI_ADPCM_ENCODE_STATE_STEREO& State) {
  // The block is zeroed because codes are ORed into their nibbles and each header's fourth byte
  // stays 0.
  std::memset(Block, 0, BlockBytes);
  const uint32_t codes = FramesPerBlock(BlockBytes, Channels) - 1;
  for (uint32_t ch = 0; ch < Channels; ++ch) {
    // The header holds the first sample verbatim, so the prediction starts exact.
    int predicted = In[ch];
    int index = std::min<int>(ch == 0 ? State.Index_l : State.Index_r, 88);
    if (ch == 0) State.PredSamp_l = In[0];
    else State.PredSamp_r = In[1];
    le::Put16(Block + 4 * ch, static_cast<uint16_t>(In[ch]));
    // The starting index is stored in the header, so a decoder begins from the same step as the
    // encoder.
    Block[4 * ch + 2] = static_cast<uint8_t>(index);
    for (uint32_t k = 0; k < codes; ++k) {
      const int code = Quantise(In[(k + 1) * Channels + ch], predicted, index);
      uint8_t& byte = Block[CodeByte(k, Channels, ch)];
      byte |= static_cast<uint8_t>((k % 2 == 0) ? code : (code << 4));
      Apply(code, predicted, index);
    }
    // The index where the block ended is kept for the next block.
    if (ch == 0) State.Index_l = static_cast<uint8_t>(index);
    else State.Index_r = static_cast<uint8_t>(index);
  }
}

}  // namespace zelvo::ima
