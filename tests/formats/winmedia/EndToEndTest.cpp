// TMP3In and TWMIn feeding the real writers in threaded runs, with the source's tags handed
// to the target as the conversion run does; ffprobe and ffmpeg are the referees.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "Au_LAME.h"
#include "Au_Wave.h"
#include "Au_WinMedia.h"
#include "Au_smpeg.h"
#include "WinMediaFixtures.h"

namespace zelvo::test {
namespace {

// Sets completion and thread-error flags, starts the threaded run and pumps events for up to 60 s.
// A failed ASSERT only leaves this helper, so the caller's checks still run afterwards.
void RunToEnd(TAuOutput& out) {
  bool done = false, failed = false;
  out.SetOnDone([&](TComponent*) { done = true; });
  out.SetOnThreadException([&](TComponent*) { failed = true; });
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return done; }, std::chrono::seconds(60)));
  EXPECT_FALSE(failed) << out.ExceptionMessage();
}

std::string Probe(const std::string& path, const std::string& entries) {
  std::string s = Shell("ffprobe -v error -show_entries " + entries +
                        " -of default=noprint_wrappers=1:nokey=1 " + Quote(path));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Rate and Kbps must describe the same bit rate, because the stream's bit_rate is checked against
// Kbps * 1000. Mp3Source selects the MP3 reader rather than the generic Windows Media reader.
struct Mp3Case {
  const char* Source;
  bool Mp3Source;
  TMP3BitRate Rate;
  int Kbps;
  const char* Title;
  const char* Artist;
};
void PrintTo(const Mp3Case& c, std::ostream* os) { *os << c.Source << " -> " << c.Kbps; }
class ToMp3 : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(ToMp3, ConvertsAndKeepsTheTags) {
  const Mp3Case& c = GetParam();
  const std::string target = FixtureDir() + "/e2e-" + std::to_string(c.Kbps) + "-" + c.Source + ".mp3";
  // Removing an old target means a run that writes nothing cannot pass on a file left over from
  // earlier.
  std::remove(target.c_str());
  // A TMP3In can be held here because it derives from TWMIn.
  std::unique_ptr<TWMIn> in =
      c.Mp3Source ? std::make_unique<TMP3In>() : std::make_unique<TWMIn>();
  in->SetFileName(Fixture(c.Source));
  TMP3Out out;
  out.SetBitRate(c.Rate);
  // The source's tags are handed over before the run, as the conversion run does, so that ffprobe
  // finds them in the target.
  out.SetId3v2Tags(in->Id3v2Tags());
  out.SetInput(in.get());
  out.SetFileName(target);
  RunToEnd(out);
  EXPECT_EQ(Probe(target, "format_tags=title"), c.Title);
  EXPECT_EQ(Probe(target, "format_tags=artist"), c.Artist);
  EXPECT_EQ(Probe(target, "stream=bit_rate"), std::to_string(c.Kbps * 1000));
  // The whole 2 s of sound came through (MP3 frames round up a little).
  const double duration = std::strtod(Probe(target, "format=duration").c_str(), nullptr);
  EXPECT_GT(duration, 1.99);
  EXPECT_LT(duration, 2.2);
}

INSTANTIATE_TEST_SUITE_P(Conversions, ToMp3,
                         ::testing::Values(Mp3Case{"id3v23.mp3", true, TMP3BitRate::mbr64, 64,
                                                   "Песня", "Иван Петров"},
                                           Mp3Case{"wmav2.wma", false, TMP3BitRate::mbr192, 192,
                                                   "Песня", "Иван Петров"}));

// MP3 to WAV: the decoded sound, exactly as mpg123 decodes it (libmpg123, gapless).
TEST(ToWav, Mp3DecodesIntoTheWaveFile) {
  const std::string source = Fixture("id3v24.mp3");
  const std::string target = FixtureDir() + "/e2e-id3v24.wav";
  std::remove(target.c_str());
  TMP3In in;
  in.SetFileName(source);
  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(target);
  RunToEnd(out);
  // mpg123 decodes to raw signed 16-bit samples on standard output. These must match ffmpeg's
  // decode of the written WAV byte for byte.
  const std::string pcm = Shell("mpg123 -q -e s16 -s " + Quote(source));
  const Bytes ref(pcm.begin(), pcm.end());
  const Bytes got = FfmpegDecode(target);
  // A length mismatch stops the test here, before the byte comparison.
  ASSERT_EQ(got.size(), ref.size());
  EXPECT_TRUE(got == ref);
}

}  // namespace
}  // namespace zelvo::test
