/*
 * Decodes Microsoft ADPCM blocks. DecodeBlock loads each channel's header into State, and Start
 * turns that header into a Channel with the coefficient pair it names. Channel::Next then turns
 * each 4-bit code into a sample predicted from the two before it. FramesPerBlock and
 * BlockLayoutUsable check the geometry a caller must respect before calling DecodeBlock, which
 * reads the block without bounds checks.
 */
#include "MsAdpcm.h"

#include <algorithm>
#include <climits>

#include "LittleEndian.h"

namespace zelvo::msadpcm {
namespace {

constexpr int kAdaptationTable[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                      768, 614, 512, 409, 307, 230, 230, 230};

// Keeps the next adaptation (at most x 3) inside 32-bit arithmetic; a real stream's delta
// stays far below this.
constexpr int64_t kMaxDelta = INT_MAX / 768;

struct Channel {
  int64_t c1, c2, delta, s1, s2;

  int16_t Next(int code) {
    // The prediction is truncated toward zero: -300.5 gives -300.
    const int64_t prediction = (s1 * c1 + s2 * c2) / 256;
    // Codes 8..15 are negative: 12 gives -4.
    const int e = code >= 8 ? code - 16 : code;
    const int64_t value = std::clamp<int64_t>(prediction + e * delta, -32768, 32767);
    // Example: delta 100 and code 0 give 100 x 230 / 256 = 89; the floor of 16 keeps the step from
    // reaching zero.
    delta = std::clamp<int64_t>((delta * kAdaptationTable[code]) / 256, 16, kMaxDelta);
    s2 = s1;
    s1 = value;
    return static_cast<int16_t>(value);
  }
};

Channel Start(const TMS_ADPCM_INFO& info, int ch, const TMSADPCMBlockHeaderStereo& h) {
  const int pair = std::min<int>(h.predictor[ch], info.NumCoeff - 1);
  return {info.CoefSets[pair][0], info.CoefSets[pair][1], h.Delta[ch], h.Samp1[ch], h.Samp2[ch]};
}

}  // namespace

uint32_t FramesPerBlock(uint32_t SamplesPerBlock, uint32_t Channels) {
  if (SamplesPerBlock < 2) return 0;
  // Mono packs two codes per byte, so an odd count drops one: 1017 gives 1016.
  if (Channels == 1) return 2 + 2 * ((SamplesPerBlock - 2) / 2);
  if (Channels == 2) return SamplesPerBlock;
  return 0;
}

bool BlockLayoutUsable(uint32_t BlockBytes, uint32_t SamplesPerBlock, uint32_t Channels) {
  if (SamplesPerBlock < 2) return false;
  if (Channels == 1) return 7 + (SamplesPerBlock - 2) / 2 <= BlockBytes;
  // Stereo has a 14-byte header, then one byte per frame (left and right nibble) after the two
  // header frames.
  if (Channels == 2) return 14 + (SamplesPerBlock - 2) <= BlockBytes;
  return false;
}

void DecodeBlock(const uint8_t* Block, uint32_t SamplesPerBlock, uint32_t Channels,
                 const TMS_ADPCM_INFO& Info, int16_t* Out, TMSADPCMBlockHeaderStereo& State) {
  if (Channels == 1) {
    State.predictor[0] = Block[0];
    State.Delta[0] = le::S16(Block + 1);
    State.Samp1[0] = le::S16(Block + 3);
    State.Samp2[0] = le::S16(Block + 5);
    Channel c = Start(Info, 0, State);
    // Samp2 is the older sample, so it comes out first.
    Out[0] = State.Samp2[0];
    Out[1] = State.Samp1[0];
    const uint32_t bytes = (SamplesPerBlock - 2) / 2;
    for (uint32_t i = 0; i < bytes; ++i) {
      const uint8_t b = Block[7 + i];
      Out[2 + 2 * i] = c.Next(b >> 4);
      Out[3 + 2 * i] = c.Next(b & 0x0F);
    }
    return;
  }
  for (int ch = 0; ch < 2; ++ch) {
    State.predictor[ch] = Block[ch];
    State.Delta[ch] = le::S16(Block + 2 + 2 * ch);
    State.Samp1[ch] = le::S16(Block + 6 + 2 * ch);
    State.Samp2[ch] = le::S16(Block + 10 + 2 * ch);
  }
  Channel left = Start(Info, 0, State), right = Start(Info, 1, State);
  Out[0] = State.Samp2[0];
  Out[1] = State.Samp2[1];
  Out[2] = State.Samp1[0];
  Out[3] = State.Samp1[1];
  for (uint32_t i = 0; i + 2 < SamplesPerBlock; ++i) {
    const uint8_t b = Block[14 + i];
    Out[4 + 2 * i] = left.Next(b >> 4);
    Out[5 + 2 * i] = right.Next(b & 0x0F);
  }
}

}  // namespace zelvo::msadpcm
