// TWMIn and TMP3In against the referees' own decoding of the same files: ffmpeg for what
// the runtime decodes, mpg123 for TMP3In (which decodes with libmpg123, gapless).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Au_WinMedia.h"
#include "Au_smpeg.h"
#include "WinMediaFixtures.h"

namespace zelvo::test {
namespace {

struct DecodeCase {
  const char* File;
  bool Mp3Component;  // TMP3In rather than TWMIn
  uint32_t Channels;
  uint32_t Rate;
  // Largest difference of a sample: at the MPEG-2 rates the mpg123 program rounds a few
  // samples (about 1 in 2500) the other way from its library's 16-bit synthesis.
  int MaxDifference = 0;
};

// The largest difference between two 16-bit PCM strings of equal length.
int LargestDifference(const Bytes& a, const Bytes& b) {
  int largest = 0;
  for (size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2) {
    const int x = static_cast<int16_t>(a[i] | (a[i + 1] << 8)), y = static_cast<int16_t>(b[i] | (b[i + 1] << 8));
    largest = std::max(largest, std::abs(x - y));
  }
  return largest;
}

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.File; }

class WMInDecode : public ::testing::TestWithParam<DecodeCase> {};

std::unique_ptr<TWMIn> MakeInput(bool mp3) {
  if (mp3) return std::make_unique<TMP3In>();
  return std::make_unique<TWMIn>();
}

// What mpg123 decodes the file to (gapless, as it is by default).
Bytes Mpg123Decode(const std::string& path) {
  const std::string pcm = Shell("mpg123 -q -e s16 -s " + Quote(path));
  return Bytes(pcm.begin(), pcm.end());
}

TEST_P(WMInDecode, MatchesTheRefereeSampleForSample) {
  const DecodeCase& c = GetParam();
  const std::string path = Fixture(c.File);
  auto in = MakeInput(c.Mp3Component);
  in->SetFileName(path);
  EXPECT_TRUE(in->Valid());
  EXPECT_EQ(in->Channels(), c.Channels);
  EXPECT_EQ(in->SampleRate(), c.Rate);
  EXPECT_EQ(in->BitsPerSample(), 16u);
  const int64_t announced = in->TotalSamples();
  const Bytes ours = ReadAllPcm(*in);
  const Bytes ref = c.Mp3Component ? Mpg123Decode(path) : FfmpegDecode(path);
  ASSERT_FALSE(ref.empty());
  EXPECT_EQ(ours.size(), ref.size());
  if (c.MaxDifference == 0) {
    EXPECT_EQ(FirstDifference(ours, ref), -1) << "of " << ref.size() << " bytes";
  } else {
    EXPECT_LE(LargestDifference(ours, ref), c.MaxDifference);
  }
  // The length told before reading is the length read: counted, not estimated.
  if (c.Mp3Component) {
    EXPECT_EQ(announced * c.Channels * 2, static_cast<int64_t>(ref.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Referees, WMInDecode,
    ::testing::Values(DecodeCase{"wmav2.wma", false, 2, 44100}, DecodeCase{"wmav1.wma", false, 2, 32000},
                      DecodeCase{"wmav2mono.wma", false, 1, 44100},
                      DecodeCase{"cbr.mp3", true, 2, 44100}, DecodeCase{"vbr.mp3", true, 2, 44100},
                      DecodeCase{"mono.mp3", true, 1, 44100}, DecodeCase{"r32.mp3", true, 2, 32000},
                      DecodeCase{"r48.mp3", true, 2, 48000}, DecodeCase{"r24.mp3", true, 2, 24000, 1},
                      DecodeCase{"id3v23.mp3", true, 2, 44100}, DecodeCase{"id3v1.mp3", true, 2, 44100},
                      DecodeCase{"vbr-noheader.mp3", true, 2, 44100},
                      // TWMIn reads MP3 as well; its length is the runtime's duration.
                      DecodeCase{"cbr.mp3", false, 2, 44100}),
    [](const auto& info) {
      std::string name = info.param.File;
      for (char& ch : name)
        if (ch == '.' || ch == '-') ch = '_';
      return name + (info.param.Mp3Component ? "_mp3in" : "_wmin");
    });

// A WAV file whose sample bytes are an MP3 stream: the worst case of PCM that happens to hold
// something like MP3 frame headers.
std::string WavHoldingMp3Bytes() {
  const std::string path = FixtureDir() + "/wav-holding-mp3-bytes.wav";
  const Bytes mp3 = ReadFileBytes(Fixture("cbr.mp3"));
  // The canonical 44-byte header: PCM, two channels, 44.1 kHz, 16 bits.
  Bytes wav(44 + mp3.size());
  const auto text = [&](size_t at, const char* t) { std::memcpy(wav.data() + at, t, 4); };
  const auto le = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  text(0, "RIFF");
  le(4, static_cast<uint32_t>(36 + mp3.size()), 4);
  text(8, "WAVE");
  text(12, "fmt ");
  le(16, 16, 4);
  le(20, 1, 2);
  le(22, 2, 2);
  le(24, 44100, 4);
  le(28, 44100 * 4, 4);
  le(32, 4, 2);
  le(34, 16, 2);
  text(36, "data");
  le(40, static_cast<uint32_t>(mp3.size()), 4);
  std::memcpy(wav.data() + 44, mp3.data(), mp3.size());
  WriteFileBytes(path, wav);
  return path;
}

// TMP3In decodes MP3 itself; the runtime serves a file libmpg123 cannot read (a WMA file
// named .mp3) and the runtime's own requests.
TEST(WMInDecodeEngine, Mpg123ForMp3TheRuntimeForTheRest) {
  TMP3In in;
  in.SetFileName(Fixture("cbr.mp3"));
  EXPECT_TRUE(in.DecodesWithMpg123());
  EXPECT_EQ(in.FormatsCount(), 1u);
  EXPECT_FALSE(in.IsVBR());
  EXPECT_EQ(in.Bitrate(), 128000u);
  in.SetFileName(Fixture("vbr.mp3"));
  EXPECT_TRUE(in.IsVBR());
  in.SetFileName(Fixture("wmav2.wma"));
  EXPECT_FALSE(in.DecodesWithMpg123());
  EXPECT_EQ(FirstDifference(ReadAllPcm(in), FfmpegDecode(Fixture("wmav2.wma"))), -1);
  // libmpg123 would sync on frames inside another container's data (PCM that happens to look
  // like them, at worst real ones) and decode noise: a WAV file is never its to decode.
  in.SetFileName(WavHoldingMp3Bytes());
  EXPECT_FALSE(in.DecodesWithMpg123());
  in.SetFileName(Fixture("cbr.mp3"));
  in.SetHighPrecision(true);
  EXPECT_FALSE(in.DecodesWithMpg123());
  EXPECT_EQ(in.BitsPerSample(), 24u);
}

// Without libmpg123 the runtime decodes MP3 as before (in a child process: a library once
// loaded stays loaded).
TEST(WMInDecodeEngine, WithoutLibmpg123TheRuntimeDecodes) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string output =
      Shell("ZELVO_DISABLE_LIBS=libmpg123.so.0 " + Quote(self) +
            " --gtest_also_run_disabled_tests --gtest_filter=WMInDecodeEngineChild.DISABLED_RuntimeFallback 2>&1;"
            " echo \"exit=$?\"");
  EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(WMInDecodeEngineChild, DISABLED_RuntimeFallback) {
  TMP3In in;
  in.SetFileName(Fixture("cbr.mp3"));
  EXPECT_FALSE(in.DecodesWithMpg123());
  EXPECT_EQ(in.Channels(), 2u);
  const Bytes ours = ReadAllPcm(in);
  EXPECT_EQ(FirstDifference(ours, FfmpegDecode(Fixture("cbr.mp3"))), -1);
}

// lame's encoder delay and padding are removed exactly: 2 s in, 88200 frames out.
TEST(WMInDecodeGapless, Mp3GivesBackTheEncodedFramesExactly) {
  TMP3In in;
  in.SetFileName(Fixture("vbr.mp3"));
  EXPECT_EQ(ReadAllPcm(in).size(), 88200u * 4);
}

// The same component reads file after file; the second run starts from the beginning.
TEST(WMInDecodeReuse, SecondRunReadsTheSameData) {
  TWMIn in;
  in.SetFileName(Fixture("wmav2.wma"));
  const Bytes first = ReadAllPcm(in);
  const Bytes second = ReadAllPcm(in);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(FirstDifference(first, second), -1);
}

// The source file is read, never written.
TEST(WMInDecodeSource, FileIsLeftUntouched) {
  const std::string path = Fixture("id3v23.mp3");
  const Bytes before = ReadFileBytes(path);
  TMP3In in;
  in.SetFileName(path);
  ReadAllPcm(in);
  EXPECT_EQ(ReadFileBytes(path), before);
}

}  // namespace
}  // namespace zelvo::test
