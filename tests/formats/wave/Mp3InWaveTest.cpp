// MPEG Layer III data in WAV files (format tag 85): decoded through the stand-in Audio
// Compression Manager piece by piece as it is read. ffmpeg wrote the files and decodes them
// as the referee (the same decoder: the samples must be equal).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "Au_Wave.h"
#include "WaveTestSupport.h"

using namespace zelvo;
using namespace zelvo::wavetest;

namespace {

struct Mp3Case {
  const char* name;
  uint32_t rate, channels;
};

void PrintTo(const Mp3Case& c, std::ostream* os) { *os << c.name; }

const Mp3Case kMp3Cases[] = {
    {"mpeg1_mono", 44100, 1}, {"mpeg2_stereo", 22050, 2}, {"mpeg25_mono", 8000, 1}};

std::string MakeMp3Wave(const std::string& dir, uint32_t rate, uint32_t channels, double seconds) {
  const std::string path = dir + "/mp3.wav";
  Sh("ffmpeg -v error -y -f lavfi -i sine=f=440:d=" + std::to_string(seconds) +
     ":sample_rate=" + std::to_string(rate) + " -ac " + std::to_string(channels) +
     " -c:a libmp3lame -f wav " + Q(path));
  return path;
}

class Mp3InWave : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3InWave, ConvertsToPcmOfTheRightLengthAndRate) {
  const Mp3Case& c = GetParam();
  const std::string dir = FreshTestDir();
  const std::string path = MakeMp3Wave(dir, c.rate, c.channels, 2.0);
  ASSERT_EQ(U16At(ReadFileBytes(path), 20), 85);
  const Bytes reference = ShOut("ffmpeg -v error -i " + Q(path) + " -f s16le -");
  ASSERT_FALSE(reference.empty());

  TWaveIn in;
  in.SetFileName(path);
  ASSERT_TRUE(in.Valid());
  EXPECT_EQ(in.WavType(), TWavType::wtACM);
  EXPECT_EQ(in.SampleRate(), c.rate);
  EXPECT_EQ(in.Channels(), c.channels);
  EXPECT_EQ(in.BitsPerSample(), 16u);
  EXPECT_EQ(in.TotalSamples(), static_cast<int64_t>(reference.size() / (2 * c.channels)));
  EXPECT_EQ(in.TotalTime(), 2u);
  const Bytes pcm = ReadAll(in);
  EXPECT_TRUE(pcm == reference);

  // Through a run into a PCM file.
  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(dir + "/pcm.wav");
  EXPECT_EQ(RunToEnd(out).message, "");
  EXPECT_EQ(ShText("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts -of csv=p=0 " +
                   Q(dir + "/pcm.wav")),
            "pcm_s16le," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "," +
                std::to_string(reference.size() / (2 * c.channels)) + "\n");

  // A range applies to the converted sound as to any PCM.
  in.SetStartSample(1000);
  in.SetEndSample(1999);
  const Bytes range = ReadAll(in);
  ASSERT_EQ(range.size(), 1000u * 2 * c.channels);
  EXPECT_TRUE(std::equal(range.begin(), range.end(), pcm.begin() + 1000 * 2 * c.channels));
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3InWave, ::testing::ValuesIn(kMp3Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Data longer than what opening decodes: its length is an estimate until the end is read,
// the sound is decoded as it is read and equals the referee's whole, and a range far into it
// (reached by decoding from the start) is the same stretch of it.
TEST(Mp3InWaveLong, DecodesAsItIsReadWithAnEstimatedLength) {
  const std::string dir = FreshTestDir();
  const std::string path = MakeMp3Wave(dir, 44100, 2, 12.0);
  ASSERT_GT(ReadFileBytes(path).size(), 150000u);  // well beyond the start decoded on opening
  const Bytes reference = ShOut("ffmpeg -v error -i " + Q(path) + " -f s16le -");
  const int64_t frames = static_cast<int64_t>(reference.size() / 4);
  ASSERT_GT(frames, 12 * 44100);

  TWaveIn in;
  in.SetFileName(path);
  ASSERT_TRUE(in.Valid());
  EXPECT_EQ(in.WavType(), TWavType::wtACM);
  EXPECT_NEAR(static_cast<double>(in.TotalSamples()), static_cast<double>(frames), frames * 0.02);
  EXPECT_TRUE(ReadAll(in) == reference);

  in.SetStartSample(10 * 44100);
  in.SetEndSample(10 * 44100 + 999);
  const Bytes range = ReadAll(in);
  ASSERT_EQ(range.size(), 4000u);
  EXPECT_TRUE(std::equal(range.begin(), range.end(), reference.begin() + 10 * 44100 * 4));

  // Through a run into a PCM file: every sample, whatever the estimate said.
  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(dir + "/pcm.wav");
  EXPECT_EQ(RunToEnd(out).message, "");
  EXPECT_TRUE(ShOut("ffmpeg -v error -i " + Q(dir + "/pcm.wav") + " -f s16le -") == reference);
}

// Resident memory of this process, in KiB.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Opening decodes only the start: five minutes of MPEG data (53 MB as PCM) cost the open
// almost nothing, and the sound is decoded later, as it is read.
TEST(Mp3InWaveLong, OpeningDoesNotDecodeTheWholeFile) {
  const std::string dir = FreshTestDir();
  {
    // The decoder library is loaded (and its pages brought in) by a first, short file.
    TWaveIn first;
    first.SetFileName(MakeMp3Wave(dir, 44100, 2, 0.5));
    ASSERT_TRUE(first.Valid());
  }
  const std::string path = dir + "/long.wav";
  ASSERT_TRUE(Sh("ffmpeg -v error -y -f lavfi -i sine=f=440:d=300:sample_rate=44100 -ac 2 -c:a libmp3lame -f wav " +
                 Q(path)));
  TWaveIn in;
  in.SetFileName(path);
  const long before = ResidentKiB();
  ASSERT_GT(before, 0);
  ASSERT_TRUE(in.Valid());
  EXPECT_LT(ResidentKiB() - before, 16 * 1024);
  EXPECT_NEAR(static_cast<double>(in.TotalSamples()), 300.0 * 44100, 0.01 * 300 * 44100);
}

TEST(Mp3InWaveBroken, DataThatIsNotMpegAudioIsSimplyNotValid) {
  const std::string dir = FreshTestDir();
  const Bytes good = ReadFileBytes(MakeMp3Wave(dir, 44100, 2, 0.5));
  size_t data = 0;
  for (size_t i = 12; i + 8 <= good.size(); ++i)
    if (std::memcmp(&good[i], "data", 4) == 0) data = i + 8;
  ASSERT_GT(data, 0u);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
  } cases[] = {
      {"zeros", [&](Bytes& b) { std::fill(b.begin() + static_cast<long>(data), b.end(), 0); }},
      {"text", [&](Bytes& b) { for (size_t i = data; i < b.size(); ++i) b[i] = "not sound "[i % 10]; }},
      {"no_data_bytes", [&](Bytes& b) { b.resize(data); }},
      {"unknown_rate", [&](Bytes& b) { Put32At(b, 24, 12345); }},
      {"three_channels", [&](Bytes& b) { Put16At(b, 22, 3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = good;
    c.spoil(file);
    ExpectRefused(dir + "/" + c.name + ".wav", file);
  }
}

}  // namespace

// Tag text is text: an INFO list whose values spell chunk ids (in any case) is walked by its
// size, and the coded data that follows it decodes whole.
TEST(Mp3InWaveTags, TagTextThatSpellsChunkIdsIsNotTakenForChunks) {
  const std::string dir = FreshTestDir();
  const std::string path = dir + "/tagged.wav";
  ASSERT_TRUE(Sh("ffmpeg -v error -y -f lavfi -i sine=f=440:d=1:sample_rate=22050 -c:a libmp3lame "
                 "-metadata title='fmt data DATA' -metadata artist='FMT data' -f wav " + Q(path)));
  const Bytes file = ReadFileBytes(path);
  ASSERT_EQ(U16At(file, 20), 85);
  const Bytes reference = ShOut("ffmpeg -v error -i " + Q(path) + " -f s16le -");
  ASSERT_FALSE(reference.empty());
  TWaveIn in;
  in.SetFileName(path);
  ASSERT_TRUE(in.Valid());
  EXPECT_TRUE(ReadAll(in) == reference);
  EXPECT_EQ(in.CommonTags().Title(), u"fmt data DATA");
  EXPECT_EQ(in.CommonTags().Artist(), u"FMT data");
}
