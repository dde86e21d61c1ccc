// TStereoDownmix: the standard gains per speaker (LFE left out), no clipping at full scale on
// every channel, every sample width, and sources whose blocks end inside a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "StereoDownmix.h"
#include "TestSupport.h"

namespace zelvo::testing {
namespace {

// One frame per row: channel values in [-1, 1] as 16-bit PCM.
std::vector<uint8_t> Frames16(const std::vector<std::vector<double>>& rows) {
  std::vector<uint8_t> out;
  for (const auto& row : rows)
    for (const double v : row) {
      const auto s = static_cast<int16_t>(std::lround(std::clamp(v * 32768.0, -32768.0, 32767.0)));
      out.push_back(static_cast<uint8_t>(s & 0xFF));
      out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
  return out;
}

std::vector<uint8_t> Mix(const PcmFormat& format, const std::vector<uint8_t>& pcm, uint32_t block) {
  MemoryPcmInput source(format, pcm, block);
  TStereoDownmix mix;
  mix.SetSource(&source);
  EXPECT_EQ(mix.Channels(), 2u);
  return ReadAll(mix, 4000);
}

TEST(StereoDownmix, FivePointOneTakesTheStandardGainsWithoutLfe) {
  // WAV order: L R C LFE rL rR. The sum of one side's gains is 1 + 0.707 + 0.707.
  const double norm = 1 + 2 * std::sqrt(0.5);
  struct Case { int channel; double left, right; };
  for (const Case& c : {Case{0, 1 / norm, 0}, Case{1, 0, 1 / norm}, Case{2, std::sqrt(0.5) / norm, std::sqrt(0.5) / norm},
                        Case{3, 0, 0}, Case{4, std::sqrt(0.5) / norm, 0}, Case{5, 0, std::sqrt(0.5) / norm}}) {
    SCOPED_TRACE(c.channel);
    std::vector<double> row(6, 0.0);
    row[c.channel] = 0.5;
    const auto out = AsSamples(Mix({6, 16, 48000}, Frames16({row, row}), 4096));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NEAR(out[0] / 32768.0, 0.5 * c.left, 1.0 / 32768);
    EXPECT_NEAR(out[1] / 32768.0, 0.5 * c.right, 1.0 / 32768);
  }
}

TEST(StereoDownmix, FullScaleOnEveryChannelDoesNotClip) {
  for (const uint32_t channels : {3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(channels);
    const auto out = AsSamples(Mix({channels, 16, 44100}, Frames16({std::vector<double>(channels, -1.0)}), 4096));
    ASSERT_EQ(out.size(), 2u);
    // Full scale, not past it (a wrapped value would come out positive).
    EXPECT_LE(out[0], -32700);
    EXPECT_EQ(out[0], out[1]);
  }
}

TEST(StereoDownmix, EveryWidthAndBlocksEndingInsideFrames) {
  for (const uint32_t bits : {8u, 16u, 24u, 32u}) {
    SCOPED_TRACE(bits);
    const PcmFormat format{6, bits, 44100};
    const std::vector<uint8_t> pcm = MakePcm(format, 3000);
    // The same result whether the source hands out whole frames or 7-byte pieces.
    const std::vector<uint8_t> whole = Mix(format, pcm, 6 * bits / 8 * 100);
    const std::vector<uint8_t> pieces = Mix(format, pcm, 7);
    ASSERT_EQ(whole.size(), 3000u * 2 * bits / 8);
    EXPECT_TRUE(whole == pieces);
  }
}

}  // namespace
}  // namespace zelvo::testing
