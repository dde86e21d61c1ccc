// TMP3Out writing real files, judged by ffprobe, mpg123 and the frame headers: bitrates and
// channel modes, sample widths and rates, VBR headers, the bit reservoir, and the errors
// that must leave no half-made target behind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Au_LAME.h"
#include "Mp3Referees.h"
#include "SineInput.h"

namespace zelvo::testing {
namespace {

// LAME's start delay plus the padding of the last frame: what a decoder without gapless
// information adds to the input.
int64_t CbrSlack(int frameSamples) { return 1105 + 2 * frameSamples; }

// The frames ffmpeg decodes: it trims the encoder delay and padding the Xing/Info frame states.
int64_t FfmpegFrames(const std::string& path, int channels) {
  int status = -1;
  const std::string pcm = RunCommand("ffmpeg -v error -i " + Q(path) + " -f s16le -", &status);
  return status == 0 ? static_cast<int64_t>(pcm.size()) / 2 / channels : -1;
}

struct EncodeCase {
  const char* name;
  uint32_t rate, channels;
  TMP3BitRate bitRate;
  TMP3Mode mode;
  int outChannels, headerMode, kbps, frameSamples;
};

TEST(MP3OutEncode, BitratesAndModesDecodeAsAsked) {
  const EncodeCase cases[] = {
      {"stereo 128", 44100, 2, TMP3BitRate::mbr128, TMP3Mode::mmStereo, 2, 0, 128, 1152},
      {"joint 320", 44100, 2, TMP3BitRate::mbr320, TMP3Mode::mmJointStereo, 2, 1, 320, 1152},
      {"dual as stereo 192", 48000, 2, TMP3BitRate::mbr192, TMP3Mode::mmDual, 2, 0, 192, 1152},
      {"stereo downmixed to mono 64", 44100, 2, TMP3BitRate::mbr64, TMP3Mode::mmMono, 1, 3, 64, 1152},
      {"mono input in joint mode 96", 32000, 1, TMP3BitRate::mbr96, TMP3Mode::mmJointStereo, 1, 3, 96, 1152},
      {"MPEG-2 rate 48", 22050, 2, TMP3BitRate::mbr48, TMP3Mode::mmJointStereo, 2, 1, 48, 576},
      {"automatic bitrate", 44100, 2, TMP3BitRate::mbrAuto, TMP3Mode::mmStereo, 2, 0, 128, 1152},
  };
  const std::string dir = FreshTestDir("modes");
  int index = 0;
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/case" + std::to_string(index++) + ".mp3";
    const int64_t frames = c.rate * 3 / 2;  // 1.5 s
    SineInput input(c.rate, c.channels, 16, frames);
    TMP3Out out;
    out.SetInput(&input);
    out.SetFileName(path);
    out.SetBitRate(c.bitRate);
    out.SetMode(c.mode);
    const RunOutcome run = RunToEnd(out);
    ASSERT_TRUE(run.done);
    ASSERT_EQ(run.message, "");
    EXPECT_EQ(input.flushes.load(), 1);

    const ProbeInfo probe = Probe(path);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.codec, "mp3");
    EXPECT_EQ(probe.channels, c.outChannels);
    EXPECT_EQ(probe.sampleRate, static_cast<int>(c.rate));
    EXPECT_EQ(probe.bitRate, c.kbps * 1000);
    const double seconds = static_cast<double>(frames) / c.rate;
    EXPECT_GE(probe.duration, seconds);
    EXPECT_LE(probe.duration, seconds + static_cast<double>(CbrSlack(c.frameSamples)) / c.rate);

    const auto header = FirstFrame(ReadFileBytes(path));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->offset, 0);
    EXPECT_EQ(header->channelMode, c.headerMode);
    EXPECT_EQ(header->bitrateKbps, c.kbps);
    EXPECT_TRUE(header->original) << "Original is on by default";
    EXPECT_FALSE(header->crc);
    // CBR gets LAME's Info frame as VBR gets its Xing frame: with its delay and padding both
    // referees decode exactly the source's frames (gapless).
    // A frame too small for the Info block (under about 180 bytes: 48 kbit/s at 22.05 kHz)
    // gets none from LAME, and such a file keeps the delay and padding.
    const bool roomForInfo = c.kbps * 1000 * c.frameSamples / 8 / static_cast<int>(c.rate) >= 180;
    EXPECT_EQ(header->tagKind, roomForInfo ? "Info" : "");

    const Decoded pcm = DecodeWithMpg123(path);
    ASSERT_TRUE(pcm.ok);
    if (roomForInfo) {
      EXPECT_EQ(static_cast<int64_t>(pcm.Frames()), frames);
      EXPECT_EQ(FfmpegFrames(path, c.outChannels), frames);
    } else {
      EXPECT_GE(static_cast<int64_t>(pcm.Frames()), frames);
      EXPECT_LE(static_cast<int64_t>(pcm.Frames()), frames + CbrSlack(c.frameSamples));
    }
    if (c.outChannels == 2) {
      EXPECT_GT(ToneShare(pcm, 0, SineInput::FrequencyOf(0)), 0.9);
      EXPECT_GT(ToneShare(pcm, 1, SineInput::FrequencyOf(1)), 0.9);
    } else if (c.channels == 2) {
      // Both tones, each at half the power: a downmix, not one channel or interleaved noise.
      EXPECT_NEAR(ToneShare(pcm, 0, SineInput::FrequencyOf(0)), 0.5, 0.1);
      EXPECT_NEAR(ToneShare(pcm, 0, SineInput::FrequencyOf(1)), 0.5, 0.1);
    } else {
      EXPECT_GT(ToneShare(pcm, 0, SineInput::FrequencyOf(0)), 0.9);
    }
  }
}

// Inputs that are not 16-bit are narrowed before encoding, and rates MPEG audio has no
// frame for are resampled by LAME; either way the tones must come out clean.
struct WidthRateCase {
  uint32_t rate, channels, bits;
  int outRate;
};

TEST(MP3OutEncode, OtherSampleWidthsAndRatesKeepTheSignal) {
  const WidthRateCase cases[] = {
      {44100, 2, 8, 44100},  {44100, 2, 24, 44100}, {48000, 2, 32, 48000},
      {96000, 2, 16, 48000}, {88200, 1, 24, 48000}, {11025, 1, 16, 11025},
      {7000, 1, 16, 8000},
  };
  const std::string dir = FreshTestDir("widths");
  for (const WidthRateCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz " << c.channels << " ch " << c.bits << " bit");
    const std::string path = dir + "/w" + std::to_string(c.bits) + "_" + std::to_string(c.rate) + ".mp3";
    SineInput input(c.rate, c.channels, c.bits, c.rate * 2);
    TMP3Out out;
    out.SetInput(&input);
    out.SetFileName(path);
    out.SetBitRate(TMP3BitRate::mbr160);
    const RunOutcome run = RunToEnd(out);
    ASSERT_TRUE(run.done);
    ASSERT_EQ(run.message, "");
    const Decoded pcm = DecodeWithMpg123(path);
    ASSERT_TRUE(pcm.ok);
    EXPECT_EQ(pcm.sampleRate, c.outRate);
    EXPECT_EQ(pcm.channels, static_cast<int>(c.channels));
    // Two seconds in, two seconds out (plus the encoder's delay and padding).
    const double seconds = static_cast<double>(pcm.Frames()) / pcm.sampleRate;
    EXPECT_GE(seconds, 2.0);
    EXPECT_LE(seconds, 2.0 + static_cast<double>(CbrSlack(1152)) / pcm.sampleRate);
    for (uint32_t ch = 0; ch < c.channels; ++ch)
      EXPECT_GT(ToneShare(pcm, static_cast<int>(ch), SineInput::FrequencyOf(ch)), 0.9) << "channel " << ch;
  }
}

TEST(MP3OutEncode, VbrFileStartsWithXingFrameThatGivesTheExactLength) {
  const std::string dir = FreshTestDir("vbr");
  const std::string path = dir + "/vbr.mp3";
  const int64_t frames = 44100 * 3 + 123;
  SineInput input(44100, 2, 16, frames);
  TMP3Out out;
  out.SetInput(&input);
  out.SetFileName(path);
  out.SetEnableVBR(-1);
  out.SetVBRQuality(TMP3Quality::mp3ql2);
  out.SetBitRate(TMP3BitRate::mbr32);  // the VBR minimum
  const RunOutcome run = RunToEnd(out);
  ASSERT_TRUE(run.done);
  ASSERT_EQ(run.message, "");
  const auto header = FirstFrame(ReadFileBytes(path));
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->tagKind, "Xing");
  // ffprobe counts the frames the header announces (it leaves the start delay in); mpg123
  // also takes the delay and padding from it and gives back exactly what went in.
  const ProbeInfo probe = Probe(path);
  EXPECT_GE(probe.duration, static_cast<double>(frames) / 44100);
  EXPECT_LE(probe.duration, static_cast<double>(frames + 1105 + 1152) / 44100);
  const Decoded pcm = DecodeWithMpg123(path);
  ASSERT_TRUE(pcm.ok);
  EXPECT_EQ(static_cast<int64_t>(pcm.Frames()), frames);
  EXPECT_EQ(FfmpegFrames(path, 2), frames);
  EXPECT_GT(ToneShare(pcm, 0, SineInput::FrequencyOf(0)), 0.9);
}

TEST(MP3OutEncode, AverageBitrateIsHeldNearTheMeanAsked) {
  const std::string dir = FreshTestDir("abr");
  const struct {
    TMP3BitRate average;
    int kbps;
  } cases[] = {{TMP3BitRate::mbr96, 96}, {TMP3BitRate::mbr192, 192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kbps);
    const std::string path = dir + "/abr" + std::to_string(c.kbps) + ".mp3";
    SineInput input(44100, 2, 16, 44100 * 4);
    input.noise = 0.3;
    TMP3Out out;
    out.SetInput(&input);
    out.SetFileName(path);
    out.SetEnableVBR(-1);
    out.SetBitRate(TMP3BitRate::mbr32);
    out.SetAverageBitrate(c.average);
    ASSERT_EQ(RunToEnd(out).message, "");
    const ProbeInfo probe = Probe(path);
    const double kbps = static_cast<double>(std::filesystem::file_size(path)) * 8 / probe.duration / 1000;
    EXPECT_NEAR(kbps, c.kbps, c.kbps * 0.25);
  }
}

TEST(MP3OutEncode, HeaderFlagsAndBitReservoirFollowTheProperties) {
  const std::string dir = FreshTestDir("flags");
  const struct {
    const char* name;
    int32_t crc, original;
    bool reservoir;
  } cases[] = {{"defaults", 0, -1, false}, {"crc, not original", -1, 0, false}, {"reservoir", 0, -1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + std::string(c.name).substr(0, 3) + ".mp3";
    SineInput input(44100, 2, 16, 44100 * 2);
    TMP3Out out;
    out.SetInput(&input);
    out.SetFileName(path);
    out.SetBitRate(TMP3BitRate::mbr128);
    out.SetCRC(c.crc);
    out.SetOriginal(c.original);
    out.SetEnableBitReservoir(c.reservoir);
    ASSERT_EQ(RunToEnd(out).message, "");
    const std::vector<uint8_t> file = ReadFileBytes(path);
    const auto header = FirstFrame(file);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->crc, c.crc != 0);
    EXPECT_EQ(header->original, c.original != 0);
    EXPECT_FALSE(header->copyright);
    const std::vector<int> reach = MainDataBegins(file);
    ASSERT_GT(reach.size(), 50u);
    const bool usesReservoir = std::any_of(reach.begin(), reach.end(), [](int r) { return r != 0; });
    EXPECT_EQ(usesReservoir, c.reservoir);
    EXPECT_TRUE(DecodeWithMpg123(path).ok);
  }
}

// Sources of no frames, and of exactly whole chunks (the last read then gets nothing).
TEST(MP3OutEncode, EmptyAndChunkAlignedInputsEndCleanly) {
  const std::string dir = FreshTestDir("lengths");
  const int64_t lengths[] = {0, 1152 * 20, 1152 * 20 + 1};
  for (int64_t frames : lengths) {
    SCOPED_TRACE(frames);
    const std::string path = dir + "/n" + std::to_string(frames) + ".mp3";
    SineInput input(44100, 2, 16, frames);
    TMP3Out out;
    out.SetInput(&input);
    out.SetFileName(path);
    out.SetEnableVBR(-1);
    ASSERT_EQ(RunToEnd(out).message, "");
    EXPECT_EQ(input.flushes.load(), 1);
    const std::vector<uint8_t> file = ReadFileBytes(path);
    EXPECT_TRUE(Id3v1Block(file).has_value());
    if (frames == 0) continue;
    const Decoded pcm = DecodeWithMpg123(path);
    ASSERT_TRUE(pcm.ok);
    EXPECT_EQ(static_cast<int64_t>(pcm.Frames()), frames);
  }
}

TEST(MP3OutEncode, OneComponentRunsFileAfterFile) {
  const std::string dir = FreshTestDir("reuse");
  TMP3Out out;
  // A failing run in between must not leave the component stuck.
  SineInput bad(44100, 2, 16, 1000);
  bad.failInit = true;
  SineInput good(44100, 2, 16, 44100);
  SineInput mono(22050, 1, 16, 22050);
  struct Step {
    SineInput* input;
    const char* name;
    bool ok;
  } steps[] = {{&good, "a.mp3", true}, {&bad, "b.mp3", false}, {&mono, "c.mp3", true}, {&good, "d.mp3", true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    out.SetInput(s.input);
    out.SetFileName(dir + "/" + s.name);
    const RunOutcome run = RunToEnd(out);
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.message.empty(), s.ok) << run.message;
    EXPECT_EQ(Probe(dir + "/" + s.name).ok, s.ok);
    EXPECT_FALSE(out.IsBusy());
  }
  EXPECT_EQ(Probe(dir + "/c.mp3").channels, 1);
}

// Each writer has its own encoder stream and its own VBR frame, also when they run at once.
TEST(MP3OutEncode, WritersRunningAtOnceKeepTheirOwnStreams) {
  const std::string dir = FreshTestDir("parallel");
  SineInput stereo(44100, 2, 16, 44100 * 3 + 17);
  SineInput mono(22050, 1, 16, 22050 * 4 + 5);
  TMP3Out a, b;
  a.SetInput(&stereo);
  a.SetFileName(dir + "/a.mp3");
  b.SetInput(&mono);
  b.SetFileName(dir + "/b.mp3");
  std::atomic<int> done{0};
  for (TMP3Out* out : {&a, &b}) {
    out->SetEnableVBR(-1);
    out->SetOnDone([&done](TComponent*) { ++done; });
  }
  a.Run();
  b.Run();
  ASSERT_TRUE(PumpUntil([&done] { return done.load() == 2; }, std::chrono::minutes(5)));
  EXPECT_EQ(a.ExceptionMessage(), "");
  EXPECT_EQ(b.ExceptionMessage(), "");
  const struct {
    std::string path;
    int channels, rate;
    int64_t frames;
  } expected[] = {{dir + "/a.mp3", 2, 44100, 44100 * 3 + 17}, {dir + "/b.mp3", 1, 22050, 22050 * 4 + 5}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    const auto header = FirstFrame(ReadFileBytes(e.path));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->tagKind, "Xing");
    const Decoded pcm = DecodeWithMpg123(e.path);
    ASSERT_TRUE(pcm.ok);
    EXPECT_EQ(pcm.channels, e.channels);
    EXPECT_EQ(pcm.sampleRate, e.rate);
    EXPECT_EQ(static_cast<int64_t>(pcm.Frames()), e.frames);
  }
}

// A stream that takes a limited number of bytes, like a full disk.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t room) : FRoom(room) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t n = std::min(Count, FRoom);
    FRoom -= n;
    return TMemoryStream::Write(Buffer, n);
  }

 private:
  int64_t FRoom;
};

TEST(MP3OutErrors, ShortWriteStopsTheRunWithTheWriterMessage) {
  SineInput input(44100, 2, 16, 44100 * 5);
  ShortStream stream(20000);
  TMP3Out out;
  out.SetInput(&input);
  out.SetStream(&stream);
  const RunOutcome run = RunToEnd(out);
  ASSERT_TRUE(run.done);
  EXPECT_TRUE(run.threadException);
  EXPECT_EQ(run.message, "Error writing down mp3 file");
  EXPECT_EQ(input.flushes.load(), 1);
  EXPECT_LT(input.Position(), input.TotalBytes()) << "the run ended at the failure";
  EXPECT_FALSE(out.IsBusy());
}

// With a stream assigned, a file name that happens to be set names some other file: the VBR
// header and the ID3v2 fields must not be written into it.
TEST(MP3OutErrors, AssignedStreamGetsDataAndBlockButIsNotClosed) {
  const std::string bystander = FreshTestDir("assigned") + "/bystander.mp3";
  std::ofstream(bystander) << "not ours";
  SineInput input(44100, 2, 16, 44100);
  TMemoryStream stream;
  TMP3Out out;
  out.SetInput(&input);
  out.SetFileName(bystander);
  out.SetStream(&stream);
  out.SetEnableVBR(-1);
  out.Id3v2Tags().SetTitle(u"Title");
  ASSERT_EQ(RunToEnd(out).message, "");
  std::ifstream in(bystander);
  std::string contents;
  std::getline(in, contents);
  EXPECT_EQ(contents, "not ours");
  const std::vector<uint8_t>& data = stream.Data();
  ASSERT_TRUE(FirstFrame(data).has_value());
  ASSERT_TRUE(Id3v1Block(data).has_value());
  stream.Write("x", 1);  // still usable: the writer never frees a stream it did not open
}

struct PrepareFailureCase {
  const char* name;
  uint32_t rate, channels, bits;
  bool failInit;
  std::string message;
};

TEST(MP3OutErrors, FailuresBeforeEncodingLeaveAnExistingTargetAlone) {
  const PrepareFailureCase cases[] = {
      {"source refuses", 44100, 2, 16, true, "sine input refused to start"},
      {"six channels", 44100, 6, 16, false, "MP3 output takes mono or stereo input, not 6 channels"},
      {"12-bit samples", 44100, 2, 12, false, "MP3 output cannot take 12-bit samples"},
      {"no sample rate", 0, 2, 16, false, "LAME Error: 2"},
  };
  const std::string dir = FreshTestDir("prepare_failures");
  for (const PrepareFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/existing.mp3";
    std::ofstream(path) << "earlier contents";
    SineInput input(c.rate, c.channels, c.bits, 1000);
    input.failInit = c.failInit;
    TMP3Out out;
    out.SetInput(&input);
    out.SetFileName(path);
    const RunOutcome run = RunToEnd(out);
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(run.threadException);
    EXPECT_EQ(run.message, c.message);
    std::ifstream in(path);
    std::string contents;
    std::getline(in, contents);
    EXPECT_EQ(contents, "earlier contents");
    EXPECT_EQ(input.flushes.load(), c.failInit ? 0 : 1) << "an initialised input is flushed";
    EXPECT_FALSE(out.IsBusy());
  }
}

TEST(MP3OutErrors, NoFileNameIsReportedBeforeTheInputIsTouched) {
  SineInput input(44100, 2, 16, 1000);
  TMP3Out out;
  out.SetInput(&input);
  const RunOutcome run = RunToEnd(out);
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.message, "File name is not assigned.");
  EXPECT_EQ(input.inits.load(), 0);
}

TEST(MP3OutErrors, StoppedRunStillEndsWithAPlayableFile) {
  const std::string dir = FreshTestDir("stopped");
  const std::string path = dir + "/stopped.mp3";
  SineInput input(44100, 2, 16, 44100 * 600);
  TMP3Out out;
  out.SetInput(&input);
  out.SetFileName(path);
  std::atomic<bool> done{false};
  out.SetOnDone([&done](TComponent*) { done = true; });
  out.SetOnProgress([&out](TComponent*) {
    if (out.Progress() >= 1) out.Stop(true);
  });
  out.Run();
  ASSERT_TRUE(PumpUntil([&done] { return done.load(); }, std::chrono::minutes(5)));
  EXPECT_EQ(out.ExceptionMessage(), "");
  EXPECT_LT(input.Position(), input.TotalBytes());
  const std::vector<uint8_t> file = ReadFileBytes(path);
  EXPECT_TRUE(Id3v1Block(file).has_value());
  EXPECT_TRUE(DecodeWithMpg123(path).ok);
}

}  // namespace
}  // namespace zelvo::testing
