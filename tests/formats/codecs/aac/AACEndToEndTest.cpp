// MP4 and raw AAC sources through the conversion run, as the window and the command line
// use it: into MP3 with their tags (ffprobe reads them back), and into WAV with exactly the
// PCM faad decodes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AacFixtures.h"
#include "ConversionRun.h"
#include "Subprocess.h"
#include "TestFiles.h"

namespace zelvo::testing {
namespace {

// Converts one file with the run into Folder; returns the entry's error text ("" when it
// finished).
std::string Convert(const std::string& source, const std::string& format, const std::string& folder) {
  std::filesystem::create_directories(folder);
  TConverterComponents components;
  TRunObserver observer;
  TConversionRun run({&components}, observer);
  TRunSettings settings;
  settings.Format = TargetFormatByName(format);
  settings.BitRateKbps = 192;
  settings.OutputFolder = folder;
  settings.OpenFolderAtEnd = false;
  run.SetSettings(settings);
  run.SetEntries({TRunEntry{source, "", ""}});
  if (!run.Start()) return "the run did not start";
  EXPECT_TRUE(PumpUntil([&run] { return !run.Converting() && !run.Busy(); }, std::chrono::minutes(5)));
  if (run.Status(0) == TEntryStatus::esFinished) return "";
  return run.ErrorText(0).empty() ? "not finished" : run.ErrorText(0);
}

// The data of a PCM WAV file as sox reads it.
std::vector<uint8_t> WavData(const std::string& path) {
  const std::string raw = path + ".raw";
  EXPECT_TRUE(Sh("sox " + Q(path) + " -t raw -e signed -b 16 -L " + Q(raw)));
  return ReadFileBytes(raw);
}

struct Mp3Case {
  const char* name;
  const char* file;
  const char* tagOptions;  // how ffmpeg stores the tags in the source
};

class AacToMp3 : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(AacToMp3, KeepsTheTags) {
  const Mp3Case& c = GetParam();
  const std::string dir = FreshTestDir();
  const std::string source = dir + "/" + c.file;
  ASSERT_TRUE(MakeAac(source, {2, 44100, 3.0},
                      std::string(c.tagOptions) +
                          " -metadata title='Песня' -metadata artist='Иван Петров' -metadata album='Альбом' "
                          "-metadata track=5 -metadata genre=Rock"));
  ASSERT_EQ(Convert(source, "MP3", dir + "/out"), "");
  const std::string target = dir + "/out/" + std::filesystem::path(c.file).stem().string() + ".mp3";
  EXPECT_EQ(ProbeValue(target, "format_tags=title"), "Песня");
  EXPECT_EQ(ProbeValue(target, "format_tags=artist"), "Иван Петров");
  EXPECT_EQ(ProbeValue(target, "format_tags=album"), "Альбом");
  EXPECT_EQ(ProbeValue(target, "format_tags=track"), "5");
  EXPECT_EQ(ProbeValue(target, "format_tags=genre"), "Rock");
  const double duration = std::strtod(ProbeValue(target, "format=duration").c_str(), nullptr);
  EXPECT_GT(duration, 2.95);
  EXPECT_LT(duration, 3.2);
}

INSTANTIATE_TEST_SUITE_P(Sources, AacToMp3,
                         ::testing::Values(Mp3Case{"m4a", "song.m4a", "-metadata date=2011"},
                                           Mp3Case{"mp4", "song.mp4", ""},
                                           Mp3Case{"adts_with_id3v2", "song.aac", "-write_id3v2 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AacToWav, DeliversTheDecodersPcm) {
  const std::string dir = FreshTestDir();
  for (const std::string file : {"a.m4a", "b.aac"}) {
    SCOPED_TRACE(file);
    const std::string source = dir + "/" + file;
    ASSERT_TRUE(MakeAac(source, {2, 48000, 2.0}));
    // Both containers hand out every block the decoder gives, the first one included.
    const std::vector<uint8_t> expected = FaadPcm(source);
    ASSERT_EQ(Convert(source, "WAV", dir + "/out"), "");
    const std::string target = dir + "/out/" + std::filesystem::path(file).stem().string() + ".wav";
    EXPECT_EQ(ProbeValue(target, "stream=sample_rate"), "48000");
    EXPECT_EQ(ProbeValue(target, "stream=channels"), "2");
    const std::vector<uint8_t> pcm = WavData(target);
    ASSERT_EQ(pcm.size(), expected.size());
    EXPECT_TRUE(pcm == expected);
  }
}

// A source the reader refuses fails its entry with the reader's reason and leaves no target.
TEST(AacToMp3, ARefusedSourceFailsWithTheReason) {
  const std::string dir = FreshTestDir();
  const std::string source = dir + "/video.mp4";
  ASSERT_TRUE(Sh("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=d=0.2:s=32x32 -c:v mpeg4 " + Q(source)));
  EXPECT_EQ(Convert(source, "MP3", dir + "/out"),
            source + ": Unable to find correct AAC sound track in the MP4 file.");
  EXPECT_TRUE(Listing(dir + "/out").empty());
}

}  // namespace
}  // namespace zelvo::testing

#ifdef ZELVO_CONVERT
namespace zelvo::testing {
namespace {

// The command line's folder scan takes MP4, M4A and raw AAC files like the other types.
TEST(AacCommandLine, ConvertsAFolderOfAacFiles) {
  const std::string dir = FreshTestDir();
  std::filesystem::create_directories(dir + "/music");
  std::filesystem::create_directories(dir + "/out");
  for (const char* name : {"a.m4a", "b.mp4", "c.aac"}) ASSERT_TRUE(MakeAac(dir + "/music/" + name, {2, 44100, 1.0}));
  int status = -1;
  RunCommand(std::string(ZELVO_CONVERT) + " -f wav -o " + Q(dir + "/out") + " " + Q(dir + "/music") + " 2>&1",
             &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Listing(dir + "/out"), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
}

}  // namespace
}  // namespace zelvo::testing
#endif
