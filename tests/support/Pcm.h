#pragma once
// Raw PCM for fixtures and for comparing what a decoder gives.
#include <cstdint>
#include <vector>

namespace zelvo::testing {

struct PcmFormat {
  uint32_t channels = 2;
  uint32_t bits = 16;  // 8 (unsigned), 16, 24 or 32 (signed little-endian)
  uint32_t rate = 44100;
  uint32_t FrameBytes() const { return channels * bits / 8; }
};

// Interleaved PCM: a tone per channel plus noise, so frames neither repeat nor compress to
// nothing. The same seed gives the same samples. validBits < bits leaves the low bits zero.
std::vector<uint8_t> MakePcm(const PcmFormat& format, int64_t frames, uint32_t seed = 1,
                             uint32_t validBits = 0);

// 16-bit signed little-endian bytes as samples (an odd last byte is dropped).
std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes);

}  // namespace zelvo::testing
