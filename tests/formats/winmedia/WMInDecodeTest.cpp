// TWMIn and TMP3In against ffmpeg's own decoding of the same referee files.
#include <gtest/gtest.h>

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
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.File; }

class WMInDecode : public ::testing::TestWithParam<DecodeCase> {};

std::unique_ptr<TWMIn> MakeInput(bool mp3) {
  if (mp3) return std::make_unique<TMP3In>();
  return std::make_unique<TWMIn>();
}

TEST_P(WMInDecode, MatchesFfmpegSampleForSample) {
  const DecodeCase& c = GetParam();
  const std::string path = Fixture(c.File);
  auto in = MakeInput(c.Mp3Component);
  in->SetFileName(path);
  EXPECT_TRUE(in->Valid());
  EXPECT_EQ(in->Channels(), c.Channels);
  EXPECT_EQ(in->SampleRate(), c.Rate);
  EXPECT_EQ(in->BitsPerSample(), 16u);
  const Bytes ours = ReadAllPcm(*in);
  const Bytes ref = FfmpegDecode(path);
  ASSERT_FALSE(ref.empty());
  EXPECT_EQ(ours.size(), ref.size());
  EXPECT_EQ(FirstDifference(ours, ref), -1) << "of " << ref.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Referees, WMInDecode,
    ::testing::Values(DecodeCase{"wmav2.wma", false, 2, 44100}, DecodeCase{"wmav1.wma", false, 2, 32000},
                      DecodeCase{"wmav2mono.wma", false, 1, 44100},
                      DecodeCase{"cbr.mp3", true, 2, 44100}, DecodeCase{"vbr.mp3", true, 2, 44100},
                      DecodeCase{"mono.mp3", true, 1, 44100}, DecodeCase{"r32.mp3", true, 2, 32000},
                      DecodeCase{"r48.mp3", true, 2, 48000}, DecodeCase{"id3v23.mp3", true, 2, 44100},
                      DecodeCase{"id3v1.mp3", true, 2, 44100},
                      // TWMIn reads MP3 as well; its length is the runtime's duration.
                      DecodeCase{"cbr.mp3", false, 2, 44100}),
    [](const auto& info) {
      std::string name = info.param.File;
      for (char& ch : name)
        if (ch == '.') ch = '_';
      return name + (info.param.Mp3Component ? "_mp3in" : "_wmin");
    });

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
