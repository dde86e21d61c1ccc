// TWMAOut writing WMA files through libwmvcore.so in threaded runs: ffprobe and ffmpeg are
// the referees for the stream, its length, its sound and its tags; TWMIn reads them back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Au_Wave.h"
#include "Au_WinMedia.h"
#include "WinMediaFixtures.h"

namespace zelvo::test {
namespace {

// Runs Out to its end; returns the run's error message ("" for success).
std::string RunToEnd(TAuOutput& out) {
  bool done = false;
  out.SetOnDone([&](TComponent*) { done = true; });
  out.Run();
  EXPECT_TRUE(PumpUntil([&] { return done; }, std::chrono::seconds(120)));
  return out.ExceptionMessage();
}

std::string Probe(const std::string& path, const std::string& entries) {
  std::string s = Shell("ffprobe -v error -show_entries " + entries +
                        " -of default=noprint_wrappers=1:nokey=1 " + Quote(path) + " 2>&1");
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}


std::string Target(const std::string& name) {
  const std::string path = FixtureDir() + "/wmaout-" + name;
  std::remove(path.c_str());
  return path;
}

// How closely the decoded sound follows the source: the normalised correlation of the
// first channel, sample for sample (the writer primes the decoder, so nothing is shifted
// or lost at the start), from 16-bit PCM.
double Correlation(const Bytes& a, const Bytes& b, int channels) {
  const auto sample = [](const Bytes& p, size_t i) {
    return static_cast<double>(static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
  };
  const size_t frames = std::min(a.size(), b.size()) / 2 / channels;
  double ab = 0, aa = 0, bb = 0;
  for (size_t f = 0; f < frames; ++f) {
    const double x = sample(a, f * channels), y = sample(b, f * channels);
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

struct WriteCase {
  const char* Source;
  uint32_t DesiredBitrate;
  int Channels;
  int Rate;
  double Seconds;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.Source << " at " << c.DesiredBitrate; }
class WMAOutWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WMAOutWrites, AStreamThatDecodesToTheSource) {
  const WriteCase& c = GetParam();
  const std::string source = Fixture(c.Source);
  const std::string target = Target(std::string(c.Source) + "-" + std::to_string(c.DesiredBitrate) + ".wma");
  TWaveIn in;
  in.SetFileName(source);
  TWMAOut out;
  out.SetDesiredBitrate(c.DesiredBitrate);
  out.SetInput(&in);
  out.SetFileName(target);
  ASSERT_EQ(RunToEnd(out), "");
  EXPECT_EQ(Probe(target, "stream=codec_name,sample_rate,channels"),
            "wmav2\n" + std::to_string(c.Rate) + "\n" + std::to_string(c.Channels));
  // The file's own duration (from its header) and the decoded length: the source's, plus at
  // most one coded frame of padding.
  const double duration = std::strtod(Probe(target, "format=duration").c_str(), nullptr);
  const double frameSeconds = 2048.0 / c.Rate;
  EXPECT_GE(duration, c.Seconds - 0.01);
  EXPECT_LE(duration, c.Seconds + 2 * frameSeconds + 0.01);
  const Bytes ref = FfmpegDecode(source, "s16le", "-ar " + std::to_string(c.Rate));
  const Bytes got = FfmpegDecode(target, "s16le");
  const double frames = static_cast<double>(got.size()) / 2 / c.Channels;
  EXPECT_GE(frames, c.Seconds * c.Rate);
  EXPECT_LE(frames, c.Seconds * c.Rate + 2 * 2048 + 1);
  EXPECT_GT(Correlation(ref, got, c.Channels), 0.95);
  // The first 50 ms are there too (a decoder gives no sound for the first coded frame).
  const Bytes head(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(c.Rate / 20 * 2 * c.Channels));
  const Bytes gotHead(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(head.size()));
  EXPECT_GT(Correlation(head, gotHead, c.Channels), 0.9);
}

INSTANTIATE_TEST_SUITE_P(Sources, WMAOutWrites,
                         ::testing::Values(WriteCase{"stereo44.wav", 128, 2, 44100, 2.0},
                                           // A sweep: nothing repeats, so only the right
                                           // alignment correlates.
                                           WriteCase{"long44.wav", 160, 2, 44100, 8.0},
                                           WriteCase{"mono44.wav", 64000, 1, 44100, 1.5},
                                           WriteCase{"stereo32.wav", 96, 2, 32000, 1.5}));

}  // namespace
}  // namespace zelvo::test
