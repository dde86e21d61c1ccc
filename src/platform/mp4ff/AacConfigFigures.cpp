#include "AacConfigFigures.h"

#include <array>

namespace zelvo::mp4 {

namespace {

constexpr std::array<uint32_t, 16> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                             16000, 12000, 11025, 8000,  7350,  0,     0,     0};
// Channels of each channel configuration (13 is 22.2); the reserved ones are 0, 15 is refused.
constexpr std::array<int, 16> kChannels = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, -1};
constexpr uint32_t kSbr = 5;
constexpr uint32_t kParametricStereo = 29;
// Layer 3 in MP4 files of an old draft, flagged by object type 29 and rates of the MPEG-1 table.
constexpr std::array<uint32_t, 3> kLayer3Rates = {44100, 48000, 32000};
constexpr uint32_t kSyncExtension = 0x2b7;

// Bits past the end read as zeros: a short configuration gives what its bits say.
class TBits {
 public:
  explicit TBits(std::span<const uint8_t> Bytes) : FBytes(Bytes) {}
  size_t Left() const { return FPos < FBytes.size() * 8 ? FBytes.size() * 8 - FPos : 0; }
  uint32_t Peek(unsigned Count) const {
    uint32_t value = 0;
    for (unsigned i = 0; i < Count; ++i) {
      const size_t bit = FPos + i;
      const uint32_t b = bit < FBytes.size() * 8 ? (FBytes[bit / 8] >> (7 - bit % 8)) & 1 : 0;
      value = value << 1 | b;
    }
    return value;
  }
  uint32_t Get(unsigned Count) {
    const uint32_t value = Peek(Count);
    FPos += Count;
    return value;
  }

 private:
  std::span<const uint8_t> FBytes;
  size_t FPos = 0;
};

uint32_t ObjectType(TBits& Bits) {
  const uint32_t type = Bits.Get(5);
  return type == 31 ? 32 + Bits.Get(6) : type;
}

// The rate of a frequency index, or the explicit 24-bit rate after index 15.
uint32_t Rate(TBits& Bits, uint32_t& Index) {
  Index = Bits.Get(4);
  return Index == 15 ? Bits.Get(24) : kRates[Index];
}

}  // namespace

bool ReadAacConfigFigures(std::span<const uint8_t> Bytes, TAudioConfigFigures& Figures) {
  TBits bits(Bytes);
  uint32_t objectType = ObjectType(bits);
  uint32_t index = 0;
  const uint32_t rate = Rate(bits, index);
  const uint32_t configuration = bits.Get(4);
  if (Bytes.empty() || kChannels[configuration] < 0) return false;
  uint32_t sbrRate = 0;
  const bool layer3 = objectType == kParametricStereo && (bits.Peek(3) & 0x03) != 0 && (bits.Peek(9) & 0x3F) == 0;
  if (objectType == kSbr || (objectType == kParametricStereo && !layer3)) {
    // Explicit, hierarchical signalling: the output rate follows, then the core's type.
    uint32_t sbrIndex = 0;
    sbrRate = Rate(bits, sbrIndex);
    objectType = ObjectType(bits);
  } else {
    // Backward-compatible signalling: a sync extension after the core's own configuration.
    while (bits.Left() > 15) {
      if (bits.Peek(11) != kSyncExtension) {
        bits.Get(1);
        continue;
      }
      bits.Get(11);
      if (ObjectType(bits) == kSbr && bits.Get(1) == 1) {
        uint32_t sbrIndex = 0;
        sbrRate = Rate(bits, sbrIndex);
      }
      break;
    }
  }
  if (objectType == kParametricStereo && index < kLayer3Rates.size()) Figures.SampleRate = kLayer3Rates[index];
  else Figures.SampleRate = sbrRate != 0 ? sbrRate : rate;
  Figures.Channels = static_cast<uint32_t>(kChannels[configuration]);
  return true;
}

}  // namespace zelvo::mp4
