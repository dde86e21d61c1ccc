// FLAC through the conversion run, as the window and the command line use it: FLAC sources
// into MP3 with their tags, and WAV through FLAC back to WAV without losing a bit.
// ffprobe, sox and flac are the referees.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ConversionRun.h"
#include "FlacTestSupport.h"
#include "RunTestSupport.h"

namespace zelvo::testing {
namespace {

// Converts one file with the run into Folder; returns the entry's error text ("" when it
// finished).
std::string Convert(const std::string& source, const std::string& format, const std::string& folder) {
  return test::ConvertOne(source, format, folder);
}

// The samples of an audio file as sox decodes them, in the file's own width.
std::vector<uint8_t> SoxSamples(const std::string& path) {
  const std::string raw = path + ".raw";
  int status = -1;
  RunCommand("sox " + ShellQuote(path) + " -t raw -e signed -L " + ShellQuote(raw) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << path;
  return ReadFileBytes(raw);
}

// The bytes of a FLAC file after its metadata blocks: the audio frames.
std::vector<uint8_t> AudioFrames(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  size_t pos = 4;  // "fLaC"
  bool last = bytes.size() < 4;
  while (!last && pos + 4 <= bytes.size()) {
    last = (bytes[pos] & 0x80) != 0;
    pos += 4 + ((size_t{bytes[pos + 1]} << 16) | (size_t{bytes[pos + 2]} << 8) | bytes[pos + 3]);
  }
  EXPECT_TRUE(last && pos <= bytes.size()) << path << ": metadata runs past the end";
  return pos <= bytes.size() ? std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end())
                             : std::vector<uint8_t>{};
}

struct ToMp3Case {
  const char* name;
  PcmFormat format;
};

class FlacToMp3 : public ::testing::TestWithParam<ToMp3Case> {};

TEST_P(FlacToMp3, ConvertsWithTheSourcesTags) {
  const ToMp3Case& c = GetParam();
  const std::string dir = FreshTestDir(std::string("e2e_mp3_") + c.name);
  const std::string source = dir + "/song.flac";
  ASSERT_TRUE(EncodeWithFlacTool(MakePcm(c.format, c.format.rate * 3), c.format, source,
                                 "--no-utf8-convert -T 'TITLE=Песня' -T 'ARTIST=Иван Петров' "
                                 "-T 'ALBUM=Альбом' -T 'DATE=2011' -T 'TRACKNUMBER=5' -T 'GENRE=Rock'"));
  ASSERT_EQ(Convert(source, "MP3", dir + "/out"), "");
  const std::string target = dir + "/out/song.mp3";
  EXPECT_EQ(Probe(target, "format_tags=title"), "Песня");
  EXPECT_EQ(Probe(target, "format_tags=artist"), "Иван Петров");
  EXPECT_EQ(Probe(target, "format_tags=album"), "Альбом");
  EXPECT_EQ(Probe(target, "format_tags=track"), "5");
  EXPECT_NE(Probe(target, "format_tags=date").find("2011"), std::string::npos);
  const double duration = std::strtod(Probe(target, "format=duration").c_str(), nullptr);
  EXPECT_GT(duration, 2.95);
  EXPECT_LT(duration, 3.2);
}

INSTANTIATE_TEST_SUITE_P(Sources, FlacToMp3,
                         ::testing::Values(ToMp3Case{"s16_stereo", {2, 16, 44100}},
                                           ToMp3Case{"s24_stereo", {2, 24, 48000}},
                                           ToMp3Case{"s24_mono", {1, 24, 44100}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RoundTripCase {
  const char* name;
  const char* soxFormat;  // sox options for the WAV source
};

class WavFlacWav : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(WavFlacWav, IsBitIdentical) {
  const RoundTripCase& c = GetParam();
  const std::string dir = FreshTestDir(std::string("e2e_roundtrip_") + c.name);
  const std::string wav = dir + "/tone.wav";
  int status = -1;
  RunCommand("sox -n " + std::string(c.soxFormat) + " " + ShellQuote(wav) +
                 " synth 4 sine 440 sine 1000 pinknoise gain -3 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(Convert(wav, "FLAC", dir + "/flac"), "");
  const std::string flac = dir + "/flac/tone.flac";
  const std::string test = RunCommand("flac -t -s " + ShellQuote(flac) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << test;
  // The run encodes as the reference tool does by default: the same audio frames, byte for
  // byte, whatever metadata blocks either file carries.
  const std::string reference = dir + "/reference.flac";
  RunCommand("flac -s -5 -f -o " + ShellQuote(reference) + " " + ShellQuote(wav) + " 2>&1", &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(AudioFrames(flac) == AudioFrames(reference)) << "frames differ from flac -5's";
  ASSERT_EQ(Convert(flac, "WAV", dir + "/wav"), "");
  const std::string back = dir + "/wav/tone.wav";
  EXPECT_EQ(Probe(back, "stream=sample_rate,channels,bits_per_sample"),
            Probe(wav, "stream=sample_rate,channels,bits_per_sample"));
  const auto original = SoxSamples(wav);
  ASSERT_FALSE(original.empty());
  EXPECT_TRUE(SoxSamples(back) == original) << "the samples changed on the way";
}

INSTANTIATE_TEST_SUITE_P(Sources, WavFlacWav,
                         ::testing::Values(RoundTripCase{"s16_stereo", "-r 44100 -c 2 -b 16"},
                                           RoundTripCase{"s24_stereo", "-r 48000 -c 2 -b 24"},
                                           RoundTripCase{"u8_mono", "-r 8000 -c 1 -b 8"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::testing
