// TWMAOut writing WMA files through libwmvcore.so in threaded runs: ffprobe and ffmpeg are
// the referees for the stream, its length, its sound and its tags; TWMIn reads them back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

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

// PCM that ends exactly at a block boundary (10 blocks of 80 ms): the last, empty block is
// written like any other and the file holds the whole source.
TEST(WMAOutBlocks, AnInputEndingAtABlockBoundary) {
  const std::string source = Target("ten-blocks.wav");
  Shell("sox -n -r 44100 -c 2 -b 16 " + Quote(source) + " synth 0.8 sine 440 sine 660 vol 0.5");
  ASSERT_EQ(Shell("soxi -s " + Quote(source)), "35280\n");  // 10 blocks of 3528 frames
  const std::string target = Target("ten-blocks.wma");
  TWaveIn in;
  in.SetFileName(source);
  TWMAOut out;
  out.SetDesiredBitrate(128);
  out.SetInput(&in);
  out.SetFileName(target);
  ASSERT_EQ(RunToEnd(out), "");
  const Bytes got = FfmpegDecode(target);
  EXPECT_GE(got.size() / 4, 35280u);
  EXPECT_LE(got.size() / 4, 35280u + 2048);
  EXPECT_GT(Correlation(FfmpegDecode(source), got, 2), 0.95);
}

// Any source the program reads becomes WMA of its own length: odd rates (blocks of whole
// frames, however the rate divides), rates above the codec's (resampled, never played
// slower), every sample size and more channels than two. The format keeps the source's own
// rate where the codec has it.
struct ShapeCase {
  const char* Name;
  const char* Sox;  // sox's format options for the source
  int TargetRate;
  int TargetChannels;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.Name; }
class WMAOutTakesAnySource : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(WMAOutTakesAnySource, AtItsOwnLength) {
  const ShapeCase& c = GetParam();
  const std::string source = Target(std::string("shape-") + c.Name + ".wav");
  Shell(std::string("sox -n ") + c.Sox + " " + Quote(source) + " synth 2 sine 440 vol 0.5");
  const std::string target = Target(std::string("shape-") + c.Name + ".wma");
  TWaveIn in;
  in.SetFileName(source);
  TWMAOut out;
  out.SetDesiredBitrate(128);
  out.SetInput(&in);
  out.SetFileName(target);
  ASSERT_EQ(RunToEnd(out), "");
  EXPECT_EQ(Probe(target, "stream=sample_rate,channels"),
            std::to_string(c.TargetRate) + "\n" + std::to_string(c.TargetChannels));
  // Two seconds, plus at most the encoder's last block and the resampler's delay.
  const Bytes got = FfmpegDecode(target, "s16le");
  const double seconds = static_cast<double>(got.size()) / 2 / c.TargetChannels / c.TargetRate;
  EXPECT_GE(seconds, 2.0 - 0.002);
  EXPECT_LE(seconds, 2.0 + 2 * 2048.0 / c.TargetRate + 0.01);
  // The tone is the source's (a stretched source would not correlate).
  const Bytes ref = FfmpegDecode(source, "s16le", "-ar " + std::to_string(c.TargetRate) + " -ac " +
                                                      std::to_string(c.TargetChannels));
  EXPECT_GT(Correlation(ref, got, c.TargetChannels), 0.9);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, WMAOutTakesAnySource,
    ::testing::Values(ShapeCase{"r5512", "-r 5512 -c 2 -b 16", 8000, 2},
                      ShapeCase{"r7999_mono", "-r 7999 -c 1 -b 16", 8000, 1},
                      ShapeCase{"r12345", "-r 12345 -c 2 -b 16", 11025, 2},
                      ShapeCase{"r22254", "-r 22254 -c 2 -b 16", 22050, 2},
                      ShapeCase{"r44056", "-r 44056 -c 2 -b 16", 44100, 2},
                      ShapeCase{"r400000", "-r 400000 -c 2 -b 16", 48000, 2},
                      ShapeCase{"r48000", "-r 48000 -c 2 -b 16", 48000, 2},
                      ShapeCase{"r96000_24bit", "-r 96000 -c 2 -b 24", 48000, 2},
                      ShapeCase{"u8_mono", "-r 8000 -c 1 -b 8", 8000, 1},
                      ShapeCase{"s32", "-r 44100 -c 2 -b 32", 44100, 2},
                      ShapeCase{"float", "-r 44100 -c 2 -b 32 -e floating-point", 44100, 2},
                      ShapeCase{"six_channels_24bit", "-r 48000 -c 6 -b 24", 48000, 2}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.Name); });

// The file's data rate is the bitrate it states: ASF packets are sized to the coded blocks,
// not padded out at a fixed size. A long source, so that the header counts for little. Each
// block also carries a payload header of about 20 bytes (some 3.5 kbit/s at 44.1 kHz), which
// weighs more than 5 % below 96 kbit/s. The 24 kbit/s format, which lists a little less
// than the encoder's least request, opens too.
TEST(WMAOutFormat, TheDataRateIsTheStatedBitrate) {
  const std::string source = Target("rate-noise.wav");
  Shell("sox -n -r 44100 -c 2 -b 16 " + Quote(source) + " synth 30 pinknoise vol 0.5");
  for (const uint32_t kbps : {24u, 48u, 96u, 128u, 160u, 192u, 256u, 320u}) {
    SCOPED_TRACE(kbps);
    const std::string target = Target("rate-" + std::to_string(kbps) + ".wma");
    TWaveIn in;
    in.SetFileName(source);
    TWMAOut out;
    out.SetDesiredBitrate(kbps);
    out.SetInput(&in);
    out.SetFileName(target);
    ASSERT_EQ(RunToEnd(out), "");
    const double stated = std::strtod(Probe(target, "stream=bit_rate").c_str(), nullptr);
    const double duration = std::strtod(Probe(target, "format=duration").c_str(), nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    const double real = static_cast<double>(st.st_size) * 8 / duration;
    EXPECT_NEAR(stated, kbps * 1000.0, kbps * 50.0);
    EXPECT_LE(real, kbps >= 96 ? stated * 1.05 : stated * 1.05 + 4000);
    EXPECT_GE(real, stated);
  }
}

// The tags go into the file's attributes: ffprobe shows them, our own reader reads them back.
TEST(WMAOutTags, WrittenAsAttributesAndReadBack) {
  const std::string target = Target("tags.wma");
  TWaveIn in;
  in.SetFileName(Fixture("stereo44.wav"));
  TWMAOut out;
  TId3v2Tags& tags = out.Id3v2Tags();
  tags.SetArtist(u"Иван Петров");
  tags.SetTitle(u"Песня");
  tags.SetAlbum(u"Альбом");
  tags.SetGenre(u"Rock");
  tags.SetYear("2019");
  tags.SetTrack("7");
  tags.SetComment(u"(c) Zelvo");
  out.SetDesiredBitrate(128);
  out.SetInput(&in);
  out.SetFileName(target);
  ASSERT_EQ(RunToEnd(out), "");
  const std::pair<const char*, const char*> expected[] = {
      {"artist", "Иван Петров"}, {"title", "Песня"}, {"album", "Альбом"}, {"genre", "Rock"},
      {"track", "7"},            {"WM/Year", "2019"}, {"WM/Track", "7"},  {"copyright", "(c) Zelvo"}};
  for (const auto& [key, value] : expected)
    EXPECT_EQ(Probe(target, std::string("format_tags=") + key), value) << key;
  TWMIn back;
  back.SetFileName(target);
  const TCommonTags& common = back.CommonTags();
  back.SampleRate();  // opens the file
  EXPECT_EQ(common.Artist(), u"Иван Петров");
  EXPECT_EQ(common.Title(), u"Песня");
  EXPECT_EQ(common.Album(), u"Альбом");
  EXPECT_EQ(common.Genre(), u"Rock");
  EXPECT_EQ(common.Year(), "2019");
  EXPECT_EQ(common.Track(), "7");
  EXPECT_EQ(back.Id3v2Tags().Comment(), u"(c) Zelvo");
}

TEST(WMAOutTags, EmptyFieldsWriteNoAttribute) {
  const std::string target = Target("notags.wma");
  TWaveIn in;
  in.SetFileName(Fixture("mono44.wav"));
  TWMAOut out;
  out.Id3v2Tags().SetTitle(u"Only");
  out.SetDesiredBitrate(64);
  out.SetInput(&in);
  out.SetFileName(target);
  ASSERT_EQ(RunToEnd(out), "");
  const std::string tags = Shell("ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 " +
                                 Quote(target));
  EXPECT_NE(tags.find("Only"), std::string::npos) << tags;
  for (const char* absent : {"artist", "album", "genre", "WM/Year", "WM/Track", "copyright"})
    EXPECT_EQ(tags.find(std::string("TAG:") + absent + "="), std::string::npos) << absent << "\n" << tags;
}

// The format is the one nearest the desired bitrate: kilobits and bits per second alike; a
// codec index (when set) decides instead. The file states the bitrate the encoder really
// gives (a whole number of bytes per coded frame).
TEST(WMAOutFormat, NearestToTheDesiredBitrate) {
  const auto bitrateOf = [](uint32_t desired, int32_t codecIndex, const std::string& name) {
    const std::string target = Target(name);
    TWaveIn in;
    in.SetFileName(Fixture("stereo44.wav"));
    TWMAOut out;
    out.SetDesiredBitrate(desired);
    out.SetCodecIndex(codecIndex);
    out.SetInput(&in);
    out.SetFileName(target);
    EXPECT_EQ(RunToEnd(out), "");
    return Probe(target, "stream=codec_name,bit_rate");
  };
  EXPECT_EQ(bitrateOf(128, -1, "k128.wma"), "wmav2\n127992");
  EXPECT_EQ(bitrateOf(128000, -1, "b128000.wma"), "wmav2\n127992");
  EXPECT_EQ(bitrateOf(100, -1, "k100.wma"), "wmav2\n95944");
  // The first format of the second codec: its best 44.1 kHz stereo one, whatever is desired.
  EXPECT_EQ(bitrateOf(64, 1, "codec1.wma"), "wmav1\n319896");
}

TEST(WMAOutFormat, CodecAndFormatLists) {
  TWMAOut out;
  ASSERT_EQ(out.CodecsCount(), 2);
  EXPECT_EQ(out.GetCodecName(0), u"Windows Media Audio 2");
  EXPECT_EQ(out.GetCodecName(1), u"Windows Media Audio 1");
  EXPECT_EQ(out.GetCodecName(2), u"");
  EXPECT_GT(out.GetFormatsCount(0), 20);
  EXPECT_EQ(out.GetFormatDesc(0, 0), u"320 kbps, 44 kHz, stereo CBR");
  EXPECT_EQ(out.GetFormatDesc(0, 4), u"128 kbps, 44 kHz, stereo CBR");
  EXPECT_EQ(out.GetFormatDesc(0, 60000), u"");
  EXPECT_EQ(out.GetFormatsCount(7), 0);
  // No encoder here has a VBR mode: the list is empty, as the runtime refuses it.
  out.SetVBR(true);
  EXPECT_EQ(out.GetFormatsCount(0), 0);
}

// Runs that cannot write say why, and leave no target behind.
struct FailCase {
  const char* Name;
  const char* Source;
  std::function<void(TWMAOut&)> Setup;
  const char* Message;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.Name; }
class WMAOutFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(WMAOutFails, WithTheReasonAndNoTarget) {
  const FailCase& c = GetParam();
  const std::string target = Target(std::string("fail-") + c.Name + ".wma");
  TWaveIn in;
  in.SetFileName(Fixture(c.Source));
  TWMAOut out;
  out.SetDesiredBitrate(128);
  out.SetInput(&in);
  out.SetFileName(target);
  c.Setup(out);
  EXPECT_EQ(RunToEnd(out), c.Message);
  struct stat st {};
  EXPECT_NE(::stat(target.c_str(), &st), 0) << "a target was left";
  // The output is usable again afterwards.
  out.SetFileName(target);
  out.SetVBR(false);
  out.SetLossless(false);
  out.SetCodecIndex(-1);
  if (std::string(c.Source) == "stereo44.wav") {
    EXPECT_EQ(RunToEnd(out), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WMAOutFails,
    ::testing::Values(
        FailCase{"noname", "stereo44.wav", [](TWMAOut& o) { o.SetFileName(""); }, "File name is not assigned."},
        FailCase{"nofolder", "stereo44.wav",
                 [](TWMAOut& o) { o.SetFileName(FixtureDir() + "/no such folder/x.wma"); }, "Cannot create file"},
        FailCase{"vbr", "stereo44.wav", [](TWMAOut& o) { o.SetVBR(true); },
                 "Failed to init codec: no variable-bitrate WMA: the WMA encoder offers constant bitrates only"},
        FailCase{"lossless", "stereo44.wav", [](TWMAOut& o) { o.SetLossless(true); },
                 "Failed to init codec: no lossless WMA: the WMA encoder offers constant bitrates only"},
        FailCase{"codecindex", "stereo44.wav", [](TWMAOut& o) { o.SetCodecIndex(9); },
                 "Filed to set data writer, possible reason: required WMA codec not installed."}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.Name); });

// The runtime's sink reports an error (a disk that filled) before any write fails with it.
class SinkFailsFirst final : public TWMAOut {
 protected:
  bool ProcessChunk(bool Abort) override {
    if (!FReported && Writer.ErrorCallback) {
      FReported = true;
      Writer.ErrorCallback->OnStatus(WMT_ERROR, static_cast<HRESULT>(0x8007001Cu), WMT_TYPE_DWORD, nullptr, nullptr);
    }
    return TWMAOut::ProcessChunk(Abort);
  }

 private:
  bool FReported = false;
};

// A target that cannot take the bytes fails the run with the reason of what refused them: a
// full device (the header is the first thing written; the device is not removed), and a sink
// that reported its error first (the next block raises it, not a bare "output error").
TEST(WMAOutFails, ARefusedWriteKeepsItsReason) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TWMAOut>()> Make;
    std::string Target;
    const char* Error;
  };
  const TCase cases[] = {
      {"full device", [] { return std::make_unique<TWMAOut>(); }, "/dev/full",
       "Filed to set data writer: No space left on device"},
      {"sink error first", [] { return std::make_unique<SinkFailsFirst>(); }, Target("sink-fails-first.wma"),
       "Windows Media output error: No space left on device"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWaveIn in;
    in.SetFileName(Fixture("stereo44.wav"));
    const std::unique_ptr<TWMAOut> out = c.Make();
    out->SetDesiredBitrate(128);
    out->SetInput(&in);
    out->SetFileName(c.Target);
    EXPECT_EQ(RunToEnd(*out), c.Error);
  }
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The output of this test program running the disabled case Name alone in a child process,
// with Env ("NAME=VALUE " words) in front of it.
std::string RunChildCase(const std::string& Name, const std::string& Env = "") {
  const std::string self = Shell("readlink /proc/" + std::to_string(::getpid()) + "/exe");
  return Shell(Env + Quote(self.substr(0, self.find('\n'))) + " --gtest_also_run_disabled_tests --gtest_filter=" +
               Name + " 2>&1");
}

// A target that fills up half-way (the file size limit of the child process that runs the
// case) fails the run: the part written is no finished file.
TEST(WMAOutFails, AFileThatFillsUpIsNoSuccess) {
  const std::string output = RunChildCase("WMAOutFailsChild.DISABLED_FillsUp");
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(WMAOutFailsChild, DISABLED_FillsUp) {
  const std::string target = Target("fills-up.wma");
  TWaveIn in;
  in.SetFileName(Fixture("long44.wav"));
  // Bigger writes than the limit fail with EFBIG instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{40000, 40000};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  TWMAOut out;
  out.SetDesiredBitrate(128);
  out.SetInput(&in);
  out.SetFileName(target);
  const std::string message = RunToEnd(out);
  EXPECT_TRUE(message.rfind("Failed to write data: 8007001B: File too large", 0) == 0 ||
              message == "Windows Media output error: File too large")
      << message;
}

// A stopped run closes the writer: what was written is a valid, shorter file.
TEST(WMAOutStop, LeavesAValidShorterFile) {
  const std::string target = Target("stopped.wma");
  TWaveIn in;
  in.SetFileName(Fixture("long44.wav"));
  TWMAOut out;
  out.SetDesiredBitrate(128);
  out.SetDelay(20);  // slow enough to stop half-way
  out.SetInput(&in);
  out.SetFileName(target);
  bool done = false;
  out.SetOnDone([&](TComponent*) { done = true; });
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return out.Progress() >= 20; }, std::chrono::seconds(60)));
  out.Stop(false);
  EXPECT_FALSE(out.IsBusy());
  EXPECT_EQ(out.ExceptionMessage(), "");
  EXPECT_EQ(Probe(target, "stream=codec_name"), "wmav2");
  const double duration = std::strtod(Probe(target, "format=duration").c_str(), nullptr);
  EXPECT_GT(duration, 1.0);
  EXPECT_LT(duration, 7.5);
  const Bytes got = FfmpegDecode(target);
  EXPECT_NEAR(static_cast<double>(got.size()) / 4 / 44100, duration, 0.1);
}

// Without the runtime nothing is written and the message names the library. A library once
// loaded stays loaded, so the case runs in a child process with the runtime disabled.
TEST(WMAOutMissingRuntime, NamesTheLibraryAndLeavesNoTarget) {
  const std::string output =
      RunChildCase("WMAOutMissingRuntimeChild.DISABLED_Missing", "ZELVO_DISABLE_LIBS=libwmvcore.so ");
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(WMAOutMissingRuntimeChild, DISABLED_Missing) {
  const std::string target = Target("missing.wma");
  TWaveIn in;
  in.SetFileName(Fixture("stereo44.wav"));
  TWMAOut out;
  EXPECT_EQ(out.CodecsCount(), 0);
  out.SetDesiredBitrate(128);
  out.SetInput(&in);
  out.SetFileName(target);
  EXPECT_EQ(RunToEnd(out), "libwmvcore.so library could not be loaded.");
  struct stat st {};
  EXPECT_NE(::stat(target.c_str(), &st), 0);
}

}  // namespace
}  // namespace zelvo::test
