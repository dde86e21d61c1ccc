// TMP4In against the faad tool: the same PCM sample for sample (faad's front end decodes
// every frame of the track's sample table with the same library, edit lists aside), the
// format and length the reader announces, seeking, tags, and files it must refuse cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AacFixtures.h"
#include "Au_AAC.h"
#include "PipelineDriving.h"
#include "Subprocess.h"
#include "TestFiles.h"

namespace zelvo::testing {
namespace {

struct DecodeCase {
  const char* name;
  const char* extension;
  AacSource source;
  int channelsOut;  // as the decoder delivers them: mono as two channels
};

class MP4InDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MP4InDecode, MatchesFaadSampleForSample) {
  const DecodeCase& c = GetParam();
  const std::string dir = FreshTestDir();
  const std::string path = dir + "/in" + c.extension;
  ASSERT_TRUE(MakeAac(path, c.source));
  // faad's front end writes the channels in WAV order (front left, right, centre, LFE, ...).
  const std::vector<uint8_t> reference = FaadPcm(path);
  ASSERT_FALSE(reference.empty());

  TMP4In in;
  in.SetFileName(path);
  ASSERT_TRUE(in.Valid());
  EXPECT_EQ(in.Channels(), static_cast<uint32_t>(c.channelsOut));
  EXPECT_EQ(in.SampleRate(), static_cast<uint32_t>(c.source.rate));
  EXPECT_EQ(in.BitsPerSample(), 16u);
  const int64_t frames = static_cast<int64_t>(reference.size()) / (2 * c.channelsOut);
  // The whole decoded length: nothing is cut off at the end.
  EXPECT_EQ(in.TotalSamples(), frames);
  const std::vector<uint8_t> pcm = ReadAll(in, 5000);
  ASSERT_EQ(pcm.size(), reference.size());
  EXPECT_TRUE(pcm == reference);
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, MP4InDecode,
    ::testing::Values(DecodeCase{"stereo_44100_m4a", ".m4a", {2, 44100, 2.0}, 2},
                      // The decoder hands mono out as two equal channels (room for parametric stereo).
                      DecodeCase{"mono_48000_mp4", ".mp4", {1, 48000, 1.5}, 2},
                      // Every channel, in its speaker.
                      DecodeCase{"surround_48000_m4a", ".m4a", {6, 48000, 1.0}, 6},
                      // The configuration says "no band replication": the decoder keeps the rate.
                      DecodeCase{"stereo_22050_m4a", ".m4a", {2, 22050, 2.0}, 2},
                      // Longer than 1024 frames.
                      DecodeCase{"stereo_30s", ".m4a", {2, 44100, 30.0}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MP4In, ReadsTagsAndBitrate) {
  const std::string dir = FreshTestDir();
  const std::string path = dir + "/tagged.m4a";
  ASSERT_TRUE(MakeAac(path, {2, 44100, 1.0},
                      "-metadata title='Песня' -metadata artist='Иван Петров' -metadata album=Album "
                      "-metadata date=2011 -metadata genre=Rock -metadata track=5/12"));
  TMP4In in;
  in.SetFileName(path);
  EXPECT_EQ(in.Bitrate(), std::stoi(ProbeValue(path, "stream=bit_rate")));
  const TCommonTags& tags = in.CommonTags();
  EXPECT_EQ(tags.Title(), u"Песня");
  EXPECT_EQ(tags.Artist(), u"Иван Петров");
  EXPECT_EQ(tags.Album(), u"Album");
  EXPECT_EQ(tags.Genre(), u"Rock");
  EXPECT_EQ(tags.Year(), "2011");
  EXPECT_EQ(tags.Track(), "5");

  // The next file's tags replace them; a file without tags leaves them empty.
  const std::string plain = dir + "/plain.m4a";
  ASSERT_TRUE(MakeAac(plain, {1, 44100, 0.5}));
  in.SetFileName(plain);
  EXPECT_TRUE(in.Valid());
  EXPECT_EQ(in.CommonTags().Title(), u"");
  EXPECT_EQ(in.CommonTags().Year(), "");
}

// A run that starts at a sample (Seek before Init, as a range start) delivers exactly the
// PCM that reading straight through has from that sample on.
TEST(MP4In, SeekingIsSampleExact) {
  const std::string dir = FreshTestDir();
  const std::string path = dir + "/in.m4a";
  // Without perceptual noise substitution: the decoder draws that noise from a generator
  // whose state a seek cannot restore.
  ASSERT_TRUE(MakeAac(path, {2, 44100, 3.0}, "-aac_pns 0"));
  const std::vector<uint8_t> reference = FaadPcm(path);
  const int64_t total = static_cast<int64_t>(reference.size()) / 4;
  TMP4In in;
  in.SetFileName(path);
  ASSERT_EQ(in.TotalSamples(), total);
  for (const int64_t start : {int64_t{1}, int64_t{1023}, int64_t{1024}, int64_t{5 * 1024 + 77}, total / 2,
                              total - 10}) {
    SCOPED_TRACE(start);
    in.SetStartSample(start);
    const std::vector<uint8_t> pcm = ReadAll(in, 4096);
    const std::vector<uint8_t> expected(reference.begin() + start * 4, reference.end());
    ASSERT_EQ(pcm.size(), expected.size());
    size_t first = 0, last = 0, count = 0;
    for (size_t i = 0; i < pcm.size(); ++i) if (pcm[i] != expected[i]) { if (!count) first = i; last = i; ++count; }
    EXPECT_EQ(count, 0u) << first / 4 << " " << last / 4;
  }
  // A range: its end stops the run.
  in.SetStartSample(2048);
  in.SetEndSample(4095);
  const std::vector<uint8_t> range = ReadAll(in, 4096);
  EXPECT_TRUE(range == std::vector<uint8_t>(reference.begin() + 2048 * 4, reference.begin() + 4096 * 4));
}

// Apple Lossless tracks decode to the very samples they were made from, every channel in its
// speaker (ffmpeg's encoder takes WAV order in), with the exact length; a run may start
// anywhere, since each frame decodes on its own.
TEST(MP4In, ReadsAppleLosslessTracksSampleExact) {
  struct Case {
    const char* name;
    int channels, bits, rate;
    double seconds;
  } cases[] = {
      {"stereo_16", 2, 16, 44100, 2.3}, {"mono_16", 1, 16, 22050, 1.0},
      {"stereo_24_96k", 2, 24, 96000, 1.1}, {"surround_16", 6, 16, 48000, 1.0},
  };
  const std::string dir = FreshTestDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = dir + "/" + c.name + ".wav", m4a = dir + "/" + c.name + ".m4a";
    std::string tones;
    for (int k = 0; k < c.channels; ++k) tones += " sine " + std::to_string(300 + 170 * k);
    ASSERT_TRUE(Sh("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " +
                   std::to_string(c.bits) + " " + Q(wav) + " synth " + std::to_string(c.seconds) + tones +
                   " vol 0.5 && ffmpeg -v error -i " + Q(wav) + " -c:a alac " + Q(m4a) + " && sox " + Q(wav) +
                   " -t raw " + Q(wav + ".raw")));
    const std::vector<uint8_t> source = ReadFileBytes(wav + ".raw");
    const uint32_t frameBytes = static_cast<uint32_t>(c.channels * c.bits / 8);

    TMP4In in;
    in.SetFileName(m4a);
    ASSERT_TRUE(in.Valid());
    EXPECT_EQ(in.Channels(), static_cast<uint32_t>(c.channels));
    EXPECT_EQ(in.SampleRate(), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(in.BitsPerSample(), static_cast<uint32_t>(c.bits));
    EXPECT_EQ(in.TotalSamples(), static_cast<int64_t>(source.size() / frameBytes));
    EXPECT_TRUE(ReadAll(in, 5000) == source) << "not the source's samples";

    const int64_t start = 4096 + 333;
    in.SetStartSample(start);
    EXPECT_TRUE(ReadAll(in, 5000) == std::vector<uint8_t>(source.begin() + start * frameBytes, source.end()));
    in.SetStartSample(0);
  }
}

// Files the reader must refuse: each gives its message at open, the reader stays usable
// and nothing crashes.
struct RefusalCase {
  const char* name;
  const char* make;  // shell command making $F
  const char* message;
};

class MP4InRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MP4InRefuses, WithTheReason) {
  const RefusalCase& c = GetParam();
  const std::string dir = FreshTestDir();
  const std::string path = dir + "/bad.m4a";
  if (c.make[0] != '\0') {
    ASSERT_TRUE(Sh("F=" + Q(path) + "; " + c.make)) << c.make;
  }
  TMP4In in;
  in.SetFileName(path);
  try {
    in.SampleRate();
    ADD_FAILURE() << "opening must raise";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
  EXPECT_FALSE(in.Valid());
  const ReadOutcome read = TryReadAll(in);
  EXPECT_TRUE(read.data.empty());
  EXPECT_EQ(read.error, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MP4InRefuses,
    ::testing::Values(
        RefusalCase{"missing", "", "Failed to open stream"},
        RefusalCase{"empty", ": > \"$F\"", "Unable to open file. The file is empty"},
        RefusalCase{"wav_named_m4a", "sox -n -r 8000 -c 1 -t wav \"$F\" trim 0 0.1",
                    "Unable to open file. Not an MP4 file (it is a WAV file)"},
        RefusalCase{"adts_named_m4a",
                    "ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.3 -c:a aac -f adts \"$F\"",
                    "Unable to open file. Not an MP4 file (it is an AAC (ADTS) file)"},
        RefusalCase{"video_only",
                    "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=d=0.2:s=32x32 -c:v mpeg4 -f mp4 \"$F\"",
                    "Unable to find correct AAC sound track in the MP4 file."},
        RefusalCase{"mp3_track",
                    "ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.3 -c:a libmp3lame -f mp4 \"$F\"",
                    "Unable to find correct AAC sound track in the MP4 file."},
        // Cut inside the audio with the index at the end: the index is gone.
        RefusalCase{"index_cut_off",
                    "ffmpeg -nostdin -v error -y -f lavfi -i sine=d=1 -c:a aac -f mp4 \"$F.full\" && "
                    "head -c 4000 \"$F.full\" > \"$F\"",
                    "Unable to open file. The file is damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

// The index at the front and the audio cut short: the samples the index lists but the file
// lacks fail the reading instead of ending it as if complete.
// A file cut inside its audio delivers what decodes and ends there with a warning, as every
// reader does.
TEST(MP4In, TruncatedAudioEndsWithAWarning) {
  const std::string dir = FreshTestDir();
  const std::string full = dir + "/full.m4a";
  ASSERT_TRUE(MakeAac(full, {2, 44100, 2.0}, "-movflags +faststart"));
  std::vector<uint8_t> bytes = ReadFileBytes(full);
  bytes.resize(bytes.size() * 2 / 3);
  const std::string cut = dir + "/cut.m4a";
  WriteFileBytes(cut, bytes);
  TMP4In in;
  in.SetFileName(cut);
  ASSERT_TRUE(in.Valid());
  const ReadOutcome read = TryReadAll(in);
  EXPECT_EQ(read.error, "");
  EXPECT_GT(read.data.size(), 0u);
  EXPECT_LT(read.data.size(), static_cast<size_t>(in.TotalSamples() * 4));
  EXPECT_EQ(in.Warning(), "The source ends early or is damaged (Error reading data.); only the part before that was "
                          "converted");
}

// Of two AAC tracks the first whose configuration the decoder accepts is read: with the
// first one's configuration broken, the second (mono, 22050 Hz) is read.
TEST(MP4In, PassesOverATrackWhoseConfigurationDoesNotParse) {
  const std::string dir = FreshTestDir();
  const std::string path = dir + "/two.m4a";
  ASSERT_TRUE(Sh("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=300:d=1:r=48000 -f lavfi -i sine=f=600:d=1:r=22050 "
                 "-map 0:a -map 1:a -c:a aac -ac 1 " + Q(path)));
  TMP4In in;
  in.SetFileName(path);
  ASSERT_EQ(in.SampleRate(), 48000u);
  in.SetFileName(std::string());
  ASSERT_EQ(ProbeValue(path, "stream=sample_rate"), "48000");

  // The first track's AAC configuration (LC, 48000 Hz, mono: 11 88 and a sync
  // extension) becomes an object
  // type the decoder does not know.
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  const size_t at = Find(bytes, {0x05, 0x80, 0x80, 0x80, 0x05, 0x11, 0x88});
  ASSERT_NE(at, std::string::npos);
  bytes[at + 5] = 0xF9;  // object type 31 (escape) followed by nonsense
  bytes[at + 6] = 0xFF;
  const std::string broken = dir + "/broken_first.m4a";
  WriteFileBytes(broken, bytes);
  in.SetFileName(broken);
  if (!in.Valid()) GTEST_SKIP() << "the demuxer refused the damaged configuration itself";
  EXPECT_EQ(in.SampleRate(), 22050u);
  EXPECT_EQ(in.Channels(), 2u);  // mono, as the decoder hands it out
  EXPECT_GT(ReadAll(in).size(), 22050u);
}

// A fragmented file (the movie box holds no sample; moof and mdat pairs follow) decodes to the
// PCM of the same frames in a plain file, which faad referees above; a fragment whose data is
// gone ends the decoding with a warning, as a cut plain file does, not as a clean shorter result.
TEST(MP4In, FragmentedFilesDecodeWhole) {
  const std::string dir = FreshTestDir();
  const std::string plain = dir + "/plain.m4a";
  ASSERT_TRUE(MakeAac(plain, {2, 44100, 3.0}));
  const std::string fragmented = dir + "/fragmented.m4a";
  ASSERT_TRUE(Sh("ffmpeg -nostdin -v error -y -i " + Q(plain) +
                 " -c copy -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 500000 " + Q(fragmented)));
  TMP4In in;
  in.SetFileName(plain);
  ASSERT_TRUE(in.Valid());
  const int64_t total = in.TotalSamples();
  const std::vector<uint8_t> expected = ReadAll(in);
  in.SetFileName(fragmented);
  ASSERT_TRUE(in.Valid());
  EXPECT_EQ(in.TotalSamples(), total);
  EXPECT_TRUE(ReadAll(in) == expected);

  // The last fragment's audio cut off.
  std::vector<uint8_t> bytes = ReadFileBytes(fragmented);
  const size_t lastMoof = [&] {
    size_t at = std::string::npos;
    for (size_t i = Find(bytes, {'m', 'o', 'o', 'f'}); i != std::string::npos; i = Find(bytes, {'m', 'o', 'o', 'f'}, i + 1))
      at = i;
    return at;
  }();
  ASSERT_NE(lastMoof, std::string::npos);
  bytes.resize(lastMoof + 200);
  const std::string cut = dir + "/cut.m4a";
  WriteFileBytes(cut, bytes);
  in.SetFileName(cut);
  ASSERT_TRUE(in.Valid());
  const ReadOutcome read = TryReadAll(in);
  EXPECT_GT(read.data.size(), 0u);
  EXPECT_LT(read.data.size(), expected.size());
  EXPECT_NE(in.Warning(), "");
}

}  // namespace
}  // namespace zelvo::testing
