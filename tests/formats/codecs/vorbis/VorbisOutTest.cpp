// The Ogg Vorbis writer: its bitrate properties, and what ogginfo, oggdec, ffprobe and
// vorbiscomment make of the files it writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Au_Vorbis.h"
#include "VorbisTestSupport.h"

namespace zelvo::testing {
namespace {

using BR = TVorbisBitRate;

// Pink noise from sox as 16-bit stereo PCM: content that makes the bitrate mean something.
std::vector<uint8_t> NoisePcm(const std::string& dir, uint32_t rate, uint32_t channels,
                              double seconds) {
  // The raw file always has the same name, so each call in a directory overwrites the last one;
  // the bytes are read back at once, so every caller keeps its own copy. For example, 8 s of 44100
  // Hz stereo gives 44100·8·2·2 = 1,411,200 bytes.
  const std::string raw = dir + "/noise.raw";
  RunCommand("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
             " -b 16 -e signed -t raw " + ShellQuote(raw) + " synth " + std::to_string(seconds) +
             " pinknoise vol 0.5 2>&1");
  return ReadFileBytes(raw);
}

// Parses the number after the first "Average bitrate: " in the ogginfo text; std::stod stops at
// the first character that is not part of a number, so "128.4 kb/s" gives 128.4. It returns -1
// when the label is missing, so any closeness check fails and prints the report.
double AverageKbps(const OggInfoReport& report) {
  const std::string label = "Average bitrate: ";
  const size_t at = report.text.find(label);
  return at == std::string::npos ? -1 : std::stod(report.text.substr(at + label.size()));
}

// Encodes Pcm into Path and returns the run's error text (empty on success).
std::string Encode(TVorbisOut& out, TAuInput& in, const std::string& path) {
  out.SetInput(&in);
  out.SetFileName(path);
  EXPECT_TRUE(RunToEnd(out).done);
  return out.ExceptionMessage();
}

// Each sequence starts from a fresh writer and applies its steps in order, checking all three
// properties after every step. For example, in the first sequence a minimum of 112 under a nominal
// of 96 is refused, so the minimum stays at 64. The next step lowers the nominal to 48, which
// pulls the minimum down to 48 and leaves the maximum at 96. In the second sequence the first
// maximum of 320 is refused too, because the nominal is still automatic.
TEST(VorbisOutBitrates, PropertyRules) {
  struct Step {
    enum Which { Nominal, Maximum, Minimum } which;
    BR value;
    BR nominal, maximum, minimum;  // after the step
  };
  const std::vector<std::vector<Step>> sequences = {
      // A minimum while the nominal is automatic is refused; under a nominal it is taken;
      // lowering the nominal below it pulls it down.
      {{Step::Minimum, BR::bitrate64, BR::brAutoSelect, BR::brAutoSelect, BR::brAutoSelect},
       {Step::Nominal, BR::bitrate96, BR::bitrate96, BR::bitrate96, BR::brAutoSelect},
       {Step::Minimum, BR::bitrate64, BR::bitrate96, BR::bitrate96, BR::bitrate64},
       {Step::Minimum, BR::bitrate112, BR::bitrate96, BR::bitrate96, BR::bitrate64},
       {Step::Nominal, BR::bitrate48, BR::bitrate48, BR::bitrate96, BR::bitrate48}},
      // A maximum below the nominal is ignored, automatic and higher ones are taken; raising
      // the nominal above the maximum pulls it up; an automatic nominal clears it.
      {{Step::Maximum, BR::bitrate320, BR::brAutoSelect, BR::brAutoSelect, BR::brAutoSelect},
       {Step::Nominal, BR::bitrate128, BR::bitrate128, BR::bitrate128, BR::brAutoSelect},
       {Step::Maximum, BR::bitrate64, BR::bitrate128, BR::bitrate128, BR::brAutoSelect},
       {Step::Maximum, BR::brAutoSelect, BR::bitrate128, BR::brAutoSelect, BR::brAutoSelect},
       {Step::Maximum, BR::bitrate192, BR::bitrate128, BR::bitrate192, BR::brAutoSelect},
       {Step::Nominal, BR::bitrate256, BR::bitrate256, BR::bitrate256, BR::brAutoSelect},
       {Step::Minimum, BR::bitrate24, BR::bitrate256, BR::bitrate256, BR::bitrate24},
       {Step::Nominal, BR::brAutoSelect, BR::brAutoSelect, BR::brAutoSelect, BR::brAutoSelect}},
  };
  for (size_t s = 0; s < sequences.size(); ++s) {
    TVorbisOut out;
    for (size_t i = 0; i < sequences[s].size(); ++i) {
      const Step& step = sequences[s][i];
      if (step.which == Step::Nominal) out.SetDesiredNominalBitrate(step.value);
      if (step.which == Step::Maximum) out.SetDesiredMaximumBitrate(step.value);
      if (step.which == Step::Minimum) out.SetMinimumBitrate(step.value);
      // The trace is added after the setter but before the checks, so any failure names its
      // sequence and step index.
      SCOPED_TRACE("sequence " + std::to_string(s) + " step " + std::to_string(i));
      EXPECT_EQ(out.DesiredNominalBitrate(), step.nominal);
      EXPECT_EQ(out.DesiredMaximumBitrate(), step.maximum);
      EXPECT_EQ(out.MinimumBitrate(), step.minimum);
    }
  }
}

// The defaults give quality mode at 0.2. A nominal of 128 switches to managed mode with all three
// rates at 128000, even though MinimumBitrate() is still automatic there. A maximum set back to
// automatic comes out as -1 in the settings.
TEST(VorbisOutBitrates, EncoderSettings) {
  TVorbisOut out;
  EXPECT_FLOAT_EQ(out.Compression(), 0.2f);
  auto s = out.EncoderSettings();
  EXPECT_TRUE(s.QualityMode);
  EXPECT_FLOAT_EQ(s.Quality, 0.2f);

  out.SetDesiredNominalBitrate(BR::bitrate128);
  s = out.EncoderSettings();
  EXPECT_FALSE(s.QualityMode);
  EXPECT_EQ(s.Maximum, 128000);
  EXPECT_EQ(s.Nominal, 128000);
  EXPECT_EQ(s.Minimum, 128000);

  out.SetDesiredMaximumBitrate(BR::brAutoSelect);
  out.SetMinimumBitrate(BR::bitrate45);
  s = out.EncoderSettings();
  EXPECT_EQ(s.Maximum, -1);
  EXPECT_EQ(s.Minimum, 45000);

  out.SetDesiredNominalBitrate(BR::bitrate499);
  EXPECT_EQ(out.EncoderSettings().Nominal, 499000);
  // Going back to an automatic nominal returns to quality mode, and the current compression
  // becomes the quality.
  out.SetDesiredNominalBitrate(BR::brAutoSelect);
  out.SetCompression(0.7f);
  s = out.EncoderSettings();
  EXPECT_TRUE(s.QualityMode);
  EXPECT_FLOAT_EQ(s.Quality, 0.7f);
}

TEST(VorbisOutBitrates, QualityForBitrate) {
  // oggenc's documented nominal rates at 44.1 kHz stereo: q-1 45k, q0 64k, q1 80k, q2 96k,
  // q3 112k, q4 128k, q5 160k, q6 192k, q7 224k, q8 256k, q9 320k, q10 ~500k.
  struct Case {
    uint32_t kbps;
    float quality;
  };
  // The cases expect the nearest table entry, divided by ten, and clamp at both ends: 24 gives
  // -0.1 and 1000 gives 1.0. At 150 the entry 160 (10 away) beats 128 (22 away), so the result is
  // 0.5. At 144 both are 16 away, and the tie gives 0.4.
  for (const Case& c : {Case{24, -0.1f}, Case{64, 0.0f}, Case{96, 0.2f}, Case{128, 0.4f},
                        Case{144, 0.4f} /* a tie goes to the lower */, Case{150, 0.5f},
                        Case{320, 0.9f}, Case{1000, 1.0f}}) {
    EXPECT_NEAR(VorbisQualityForBitrate(c.kbps, 44100, 2), c.quality, 1e-4) << c.kbps;
  }
}

// blockBytes is the size of each block the input hands over; it may cut a frame.
struct FormatCase {
  const char* name;
  uint32_t rate, channels, bits, blockBytes;
};

class VorbisOutFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(VorbisOutFormats, RefereesAgree) {
  const FormatCase& c = GetParam();
  const std::string dir = FreshTestDir();
  // This is 1.5 s of audio, for example 66150 frames at 44100 Hz.
  const int64_t frames = c.rate * 3 / 2;
  PcmInput in(SinePcm(c.rate, c.channels, c.bits, frames), c.rate, c.channels, c.bits, c.blockBytes);
  TVorbisOut out;
  const std::string file = dir + "/out.ogg";
  ASSERT_EQ(Encode(out, in, file), "");
  // The writer must flush its input exactly once per run.
  EXPECT_EQ(in.flushes.load(), 1);

  const OggInfoReport info = OggInfo(file);
  EXPECT_EQ(info.status, 0) << info.text;
  EXPECT_FALSE(info.HasWarnings()) << info.text;
  const StreamProbe probe = ProbeFirstAudio(file);
  EXPECT_EQ(probe.codec, "vorbis");
  EXPECT_EQ(probe.channels, static_cast<int>(c.channels));
  EXPECT_EQ(probe.sampleRate, static_cast<int>(c.rate));
  // ffprobe's duration in samples must equal the input frames, so the end of the stream declares
  // neither padding nor lost frames.
  EXPECT_EQ(probe.durationTs, frames);
  // In WAV order: the writer puts each channel of its (WAV-order) input in its Vorbis place.
  const auto decoded = DecodeWithOggdecInWavOrder(file);
  ASSERT_EQ(static_cast<int64_t>(decoded.size()), frames * c.channels);
  // The tones come back on their channels: samples of every width were read as what they are.
  for (uint32_t ch = 0; ch < c.channels; ++ch)
    EXPECT_GT(SineCorrelation(decoded, c.channels, ch, c.rate), 0.98) << "channel " << ch;
}

// The lambda turns each case's name into the test's name. Block sizes such as 1000 bytes of 8-bit
// mono are whole frames, while 777 and 5001 bytes leave half frames (129.5 and 833.5).
INSTANTIATE_TEST_SUITE_P(
    Inputs, VorbisOutFormats,
    ::testing::Values(FormatCase{"Stereo16", 44100, 2, 16, 4096},
                      FormatCase{"Mono8", 22050, 1, 8, 1000},
                      FormatCase{"Stereo24OddBlocks", 48000, 2, 24, 777},
                      FormatCase{"Stereo32", 44100, 2, 32, 4096},
                      FormatCase{"Mono16At8k", 8000, 1, 16, 4096},
                      // Every block of 5 bytes ends inside a frame of 6.
                      FormatCase{"Stereo24TinyBlocks", 44100, 2, 24, 5},
                      FormatCase{"ThreeChannels16OddBlocks", 44100, 3, 16, 5001}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VorbisOut, CommentsAreWrittenThenEmptied) {
  const std::string dir = FreshTestDir();
  TVorbisOut out;
  TVorbisTags tags;
  tags.SetArtist(u"Кино");
  tags.SetTitle(u"Группа крови");
  tags.SetTrack(u"1");
  tags.SetDate(u"1988");
  tags.SetTrackGain(u"-6.5 dB");
  tags.SetAlbum(u"");  // empty values add nothing
  out.SetComments(tags);
  PcmInput first(SinePcm(44100, 2, 16, 44100), 44100, 2, 16);
  ASSERT_EQ(Encode(out, first, dir + "/first.ogg"), "");
  // The tags are set in one order but expected in another, so this check pins the writer's own
  // order. It also pins the lower-case keys, with Track becoming tracknumber and TrackGain
  // becoming replaygain_track_gain.
  EXPECT_EQ(ListComments(dir + "/first.ogg"),
            (std::vector<std::string>{"artist=Кино", "date=1988", "replaygain_track_gain=-6.5 dB",
                                      "title=Группа крови", "tracknumber=1"}));
  // After a run the values are cleared, but the tag set still holds its 12 ids.
  EXPECT_TRUE(out.Comments().Empty());
  EXPECT_EQ(out.Comments().IdCount(), 12);

  TVorbisIn reader;
  reader.SetFileName(dir + "/first.ogg");
  EXPECT_EQ(reader.Comments().Title(), u"Группа крови");
  EXPECT_EQ(reader.CommonTags().Artist(), u"Кино");
  // Year comes back as a narrow string, unlike the UTF-16 tag values.
  EXPECT_EQ(reader.CommonTags().Year(), "1988");

  // The next run has no comments unless they are set again.
  PcmInput second(SinePcm(44100, 2, 16, 44100), 44100, 2, 16);
  ASSERT_EQ(Encode(out, second, dir + "/second.ogg"), "");
  EXPECT_TRUE(ListComments(dir + "/second.ogg").empty());
  // A file whose comment header is empty must still pass ogginfo without warnings.
  EXPECT_FALSE(OggInfo(dir + "/second.ogg").HasWarnings());
}

TEST(VorbisOut, ManagedBitrateStaysNearTheRequest) {
  const std::string dir = FreshTestDir();
  // The PCM is made once; each PcmInput takes a copy, because a const vector passed by value is
  // copied.
  const auto pcm = NoisePcm(dir, 44100, 2, 8);
  struct Case {
    BR nominal;
    int32_t bps;
  };
  for (const Case& c : {Case{BR::bitrate64, 64000}, Case{BR::bitrate128, 128000},
                        Case{BR::bitrate192, 192000}}) {
    SCOPED_TRACE(c.bps);
    PcmInput in(pcm, 44100, 2, 16);
    TVorbisOut out;
    out.SetDesiredNominalBitrate(c.nominal);
    const std::string file = dir + "/managed" + std::to_string(c.bps) + ".ogg";
    ASSERT_EQ(Encode(out, in, file), "");
    const OggInfoReport info = OggInfo(file);
    EXPECT_FALSE(info.HasWarnings()) << info.text;
    // A 10% band, for example 115.2 to 140.8 kb/s for 128000 bps. The header must declare the
    // nominal as maximum and minimum too.
    EXPECT_NEAR(AverageKbps(info), c.bps / 1000.0, c.bps / 1000.0 * 0.1) << info.text;
    TVorbisIn reader;
    reader.SetFileName(file);
    EXPECT_EQ(reader.NominalBitrate(), c.bps);
    EXPECT_EQ(reader.MaxBitrate(), c.bps);
    EXPECT_EQ(reader.MinBitrate(), c.bps);
  }
}

TEST(VorbisOut, QualityModeIgnoresTheLimits) {
  const std::string dir = FreshTestDir();
  PcmInput in(NoisePcm(dir, 44100, 2, 2), 44100, 2, 16);
  TVorbisOut out;
  out.SetCompression(0.4f);
  ASSERT_EQ(Encode(out, in, dir + "/q4.ogg"), "");
  TVorbisIn reader;
  reader.SetFileName(dir + "/q4.ogg");
  // In quality mode only the nominal rate is declared; a maximum or minimum that is not positive
  // counts as undeclared.
  EXPECT_EQ(reader.NominalBitrate(), 128000);  // oggenc -q 4 declares the same
  EXPECT_LE(reader.MaxBitrate(), 0);
  EXPECT_LE(reader.MinBitrate(), 0);
}

TEST(VorbisOut, AppendingMakesAValidChain) {
  const std::string dir = FreshTestDir();
  const std::string file = dir + "/chain.ogg";
  // The first link is noise, so it spans many pages and the decoder library can find where the
  // second link begins.
  const auto firstPcm = NoisePcm(dir, 44100, 2, 3);
  const auto secondPcm = SinePcm(44100, 2, 16, 44100 * 2);
  {
    TVorbisOut out;
    out.SetFileMode(TFileOutputMode::foAppend);  // a missing file is created
    PcmInput in(firstPcm, 44100, 2, 16);
    ASSERT_EQ(Encode(out, in, file), "");
  }
  {
    TVorbisOut out;
    out.SetFileMode(TFileOutputMode::foAppend);
    EXPECT_EQ(out.FileMode(), TFileOutputMode::foAppend);
    TVorbisTags tags;
    tags.SetTitle(u"Second");
    out.SetComments(tags);
    PcmInput in(secondPcm, 44100, 2, 16);
    ASSERT_EQ(Encode(out, in, file), "");
  }
  const OggInfoReport info = OggInfo(file);
  EXPECT_EQ(info.status, 0) << info.text;
  EXPECT_FALSE(info.HasWarnings()) << info.text;
  EXPECT_EQ(info.LogicalStreams(), 2) << info.text;
  // Each 16-bit stereo frame is 4 bytes: 3 s + 2 s at 44100 Hz is 132300 + 88200 = 220500 frames,
  // and oggdec returns twice that many samples.
  const int64_t frames = static_cast<int64_t>(firstPcm.size() + secondPcm.size()) / 4;
  EXPECT_EQ(static_cast<int64_t>(DecodeWithOggdec(file).size()), frames * 2);

  TVorbisIn reader;
  reader.SetFileName(file);
  EXPECT_EQ(reader.TotalSamples(), frames);
  // BitStreams() is read only after Init(); Flush() then ends that reading session.
  reader.Init();
  EXPECT_EQ(reader.BitStreams(), 2);
  reader.Flush();
}

TEST(VorbisOut, RewriteReplacesTheFile) {
  const std::string dir = FreshTestDir();
  const std::string file = dir + "/again.ogg";
  for (int run = 0; run < 2; ++run) {
    TVorbisOut out;
    out.SetFileMode(TFileOutputMode::foRewrite);
    PcmInput in(SinePcm(22050, 1, 16, 22050), 22050, 1, 16);
    ASSERT_EQ(Encode(out, in, file), "");
  }
  EXPECT_EQ(OggInfo(file).LogicalStreams(), 1);
  // One second of 22050 Hz mono: 22050 samples, so only the second run is left.
  EXPECT_EQ(DecodeWithOggdec(file).size(), 22050u);
}

TEST(VorbisOut, EmptyInputGivesAnEmptyStream) {
  const std::string dir = FreshTestDir();
  PcmInput in({}, 44100, 2, 16);
  TVorbisOut out;
  ASSERT_EQ(Encode(out, in, dir + "/empty.ogg"), "");
  const OggInfoReport info = OggInfo(dir + "/empty.ogg");
  EXPECT_EQ(info.LogicalStreams(), 1) << info.text;
  EXPECT_TRUE(DecodeWithOggdec(dir + "/empty.ogg").empty());
  TVorbisIn reader;
  reader.SetFileName(dir + "/empty.ogg");
  // An empty stream still carries its headers, so the reader knows the channel count and only
  // reading yields nothing.
  EXPECT_EQ(reader.Channels(), 2u);
  EXPECT_TRUE(ReadAll(reader).empty());
}

TEST(VorbisOut, StopLeavesAValidShorterFile) {
  const std::string dir = FreshTestDir();
  const int64_t frames = 44100 * 60;
  std::atomic<bool> reached{false};
  PcmInput in(SinePcm(44100, 2, 16, frames), 44100, 2, 16);
  // From the 20th callback on, each block sleeps 2 ms. This slows the worker so that Stop lands
  // long before the 60 s input is used up.
  in.onBlock = [&reached](int n) {
    if (n == 20) reached = true;
    if (n >= 20) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  TVorbisOut out;
  out.SetInput(&in);
  out.SetFileName(dir + "/stopped.ogg");
  out.Run();
  ASSERT_TRUE(PumpUntil([&reached] { return reached.load(); }));
  // After Stop(false) the writer must be idle and the file already finished, with valid pages that
  // decode to fewer samples than the input.
  out.Stop(false);
  EXPECT_FALSE(out.IsBusy());
  const OggInfoReport info = OggInfo(dir + "/stopped.ogg");
  EXPECT_EQ(info.status, 0) << info.text;
  EXPECT_FALSE(info.HasWarnings()) << info.text;
  const auto decoded = DecodeWithOggdec(dir + "/stopped.ogg");
  EXPECT_GT(decoded.size(), 0u);
  EXPECT_LT(static_cast<int64_t>(decoded.size()), frames * 2);
}

TEST(VorbisOut, FailedRunsLeaveNoHalfWrittenTarget) {
  struct Case {
    const char* name;
    uint32_t bits;
    bool failInit;
    int failAtBlock;  // -1: never
    std::string message;
  };
  // Each failure runs twice: once into a new name, which must not appear, and once into a copy of
  // an oggenc file, whose bytes must stay as they were.
  const std::vector<Case> cases = {
      {"InitFails", 16, true, -1, "no source"},
      {"ReadFails", 16, false, 5, "read failed"},
      {"OddWidth", 12, false, -1, "Ogg Vorbis output cannot take 12-bit samples"},
  };
  const std::string dir = FreshTestDir();
  const std::string existing = MakeOggWithOggenc(dir, "existing", 44100, 2, 1);
  const auto existingBytes = ReadFileBytes(existing);
  for (const Case& c : cases) {
    for (const bool append : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (append ? " appending" : " new file"));
      const std::string file = dir + "/" + c.name + (append ? "-append.ogg" : ".ogg");
      if (append) WriteFileBytes(file, existingBytes);
      // The data is always 16-bit; only the declared width changes, to 12, in the OddWidth case.
      PcmInput in(SinePcm(44100, 2, 16, 44100 * 4), 44100, 2, c.bits);
      if (c.failInit) in.onInit = [] { throw EAuException("no source"); };
      if (c.failAtBlock >= 0)
        in.onBlock = [&c](int n) {
          if (n == c.failAtBlock) throw EAuException("read failed");
        };
      TVorbisOut out;
      if (append) out.SetFileMode(TFileOutputMode::foAppend);
      EXPECT_EQ(Encode(out, in, file), c.message);
      if (append) {
        EXPECT_TRUE(ReadFileBytes(file) == existingBytes);
      } else {
        EXPECT_FALSE(FileExists(file));
      }
      EXPECT_FALSE(in.IsBusy());
      // Comments are emptied even when the run fails.
      EXPECT_TRUE(out.Comments().Empty());
    }
  }
}

TEST(VorbisOut, SetupErrors) {
  const std::string dir = FreshTestDir();
  {
    TVorbisOut out;
    PcmInput in(SinePcm(44100, 2, 16, 1000), 44100, 2, 16);
    EXPECT_EQ(Encode(out, in, ""), "File name is not assigned.");
  }
  {
    TVorbisOut out;
    // 499 kbps is more than the encoder gives 8 kHz mono, so setup fails and no file may be left.
    out.SetDesiredNominalBitrate(BR::bitrate499);
    PcmInput in(SinePcm(8000, 1, 16, 8000), 8000, 1, 16);
    EXPECT_EQ(Encode(out, in, dir + "/refused.ogg"),
              "Vorbis codec setup with the requested bitrate failed. Try a lower bitrate.");
    EXPECT_FALSE(FileExists(dir + "/refused.ogg"));
  }
  {
    TVorbisOut out;
    out.SetCompression(-5.0f);  // below the lowest quality the encoder has
    PcmInput in(SinePcm(44100, 2, 16, 1000), 44100, 2, 16);
    EXPECT_EQ(Encode(out, in, dir + "/quality.ogg"),
              "Vorbis codec setup with the requested quality failed.");
    EXPECT_FALSE(FileExists(dir + "/quality.ogg"));
  }
}

TEST(VorbisOut, OggToOggKeepsCommentsThroughTheWorker) {
  const std::string dir = FreshTestDir();
  const std::string source = MakeOggWithOggenc(
      dir, "source", 44100, 2, 3, "-c artist=Исполнитель -c title=Title -c date=2020");
  TVorbisIn reader;
  reader.SetFileName(source);
  TVorbisOut out;
  // The reader's comments are copied before the reader itself becomes the writer's input. Equal
  // decoded sizes then show that every frame went through.
  out.SetComments(reader.Comments());
  const std::string target = dir + "/target.ogg";
  ASSERT_EQ(Encode(out, reader, target), "");
  EXPECT_EQ(ListComments(target),
            (std::vector<std::string>{"artist=Исполнитель", "date=2020", "title=Title"}));
  EXPECT_EQ(DecodeWithOggdec(target).size(), DecodeWithOggdec(source).size());
}

}  // namespace
}  // namespace zelvo::testing
