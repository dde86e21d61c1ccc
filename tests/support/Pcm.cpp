/*
 * Generates repeatable test PCM from a seeded generator plus a sine per channel, and reads 16-bit
 * bytes back as samples.
 */
#include "Pcm.h"

#include <cmath>
#include <numbers>

namespace zelvo::testing {

std::vector<uint8_t> MakePcm(const PcmFormat& format, int64_t frames, uint32_t seed, uint32_t validBits) {
  const uint32_t bits = format.bits;
  const uint32_t valid = validBits == 0 ? bits : validBits;
  std::vector<uint8_t> pcm;
  pcm.reserve(static_cast<size_t>(frames) * format.FrameBytes());
  uint32_t lcg = seed * 2654435761u + 12345u;
  // Full scale of the valid bits, e.g. 32767 for 16; tone plus noise peaks below 0.7 of it, so no
  // sample clips.
  const double full = std::ldexp(1.0, static_cast<int>(valid) - 1) - 1;
  for (int64_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < format.channels; ++c) {
      lcg = lcg * 1664525u + 1013904223u;
      // The top 24 bits of the state over 2^24 give [0, 1), so the noise lies in [-0.1, 0.1).
      const double noise = (static_cast<double>(lcg >> 8) / 16777216.0 - 0.5) * 0.2;
      const double tone = 0.6 * std::sin(2 * std::numbers::pi * (220.0 * (c + 1)) * f / format.rate);
      const auto v = static_cast<int64_t>(std::lround((tone + noise) * full));
      // Multiplying by 2^(bits - valid) zeroes the low bits, e.g. by 16 for 20 valid bits of 24;
      // 8-bit output is then offset by 128 into unsigned.
      const auto shifted = static_cast<uint32_t>(static_cast<int32_t>(v) * (1 << (bits - valid)));
      if (bits == 8) {
        pcm.push_back(static_cast<uint8_t>(shifted + 128));
      } else {
        for (uint32_t b = 0; b < bits / 8; ++b) pcm.push_back(static_cast<uint8_t>(shifted >> (8 * b)));
      }
    }
  }
  return pcm;
}

std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  return samples;
}

}  // namespace zelvo::testing
