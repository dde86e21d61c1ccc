// TFLACIn against files the flac tool wrote from known PCM: sample-exact decoding in every
// width, the Vorbis comments and common tags, the MD5 verdict, exact seeking, and damaged
// or foreign files (which must end in an error or no data, never in a crash or wrong data).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Au_FLAC.h"
#include "FlacTestSupport.h"

namespace zelvo::testing {
namespace {

// A file of the flac tool and the PCM it was made from.
struct Fixture {
  // Path of the file the flac tool wrote; the decoder's output for it is compared with pcm.
  std::string path;
  PcmFormat format;
  // The exact bytes handed to the encoder, which a correct decode must give back unchanged.
  std::vector<uint8_t> pcm;
};

// Builds PCM from seed, encodes it with the flac tool using the extra options, and returns both;
// an encoder failure is only an EXPECT, so the caller still gets the fixture and the test goes on.
Fixture MakeFixture(const std::string& dir, const std::string& name, const PcmFormat& format,
                    int64_t frames, const std::string& options = "", uint32_t seed = 1) {
  Fixture f{dir + "/" + name + ".flac", format, MakePcm(format, frames, seed)};
  EXPECT_TRUE(EncodeWithFlacTool(f.pcm, format, f.path, options)) << name;
  return f;
}

// Clears the MD5 signature of the stream info (all zero means "not computed").
void ClearMd5(const std::string& path) {
  auto bytes = ReadFileBytes(path);
  // Offset 8 skips the four-byte marker and the four-byte block header; bytes 18 to 33 of the
  // stream info hold the 16-byte MD5, so the zeroed range is bytes 26 up to 42 of the file.
  std::fill(bytes.begin() + 8 + 18, bytes.begin() + 8 + 34, 0);
  WriteFileBytes(path, bytes);
}

// ---- sample-exact decoding -----------------------------------------------------------------

struct DecodeCase {
  const char* name;
  PcmFormat format;
  int64_t frames;
  const char* options;
  // When set, the signature is zeroed after encoding; the final IsMD5SignatureValid assertion must
  // still hold, since there is nothing for the audio to mismatch.
  bool clearMd5;
};

class FLACInDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(FLACInDecode, DeliversTheEncodedSamplesExactly) {
  const DecodeCase& c = GetParam();
  const std::string dir = FreshTestDir(std::string("decode_") + c.name);
  Fixture f = MakeFixture(dir, c.name, c.format, c.frames, c.options);
  if (c.clearMd5) ClearMd5(f.path);

  TFLACIn in;
  in.SetFileName(f.path);
  // The check is on for every case, so the last assertion always covers the verdict after a full
  // read.
  in.SetCheckMD5Signature(true);
  EXPECT_TRUE(in.Valid());
  EXPECT_EQ(in.BitsPerSample(), c.format.bits);
  EXPECT_EQ(in.Channels(), c.format.channels);
  EXPECT_EQ(in.SampleRate(), c.format.rate);
  // TotalSamples is compared with the frame count given to MakePcm, not with frames times
  // channels.
  EXPECT_EQ(in.TotalSamples(), c.frames);
  const ReadOutcome read = TryReadAll(in, 5000);
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.data.size(), f.pcm.size());
  EXPECT_TRUE(read.data == f.pcm) << "decoded samples differ";
  EXPECT_TRUE(in.IsMD5SignatureValid());
}

// The cases cover 8, 16, 24 and 32-bit widths, mono through six channels, a zeroed signature,
// 192-frame blocks without a seek table, and comments with padding ahead of the audio.
INSTANTIATE_TEST_SUITE_P(
    FlacToolFiles, FLACInDecode,
    ::testing::Values(DecodeCase{"s16_stereo", {2, 16, 44100}, 30000, "", false},
                      DecodeCase{"s16_mono", {1, 16, 22050}, 20000, "", false},
                      DecodeCase{"s24_stereo", {2, 24, 48000}, 30000, "", false},
                      DecodeCase{"s24_mono", {1, 24, 96000}, 20000, "", false},
                      DecodeCase{"u8_mono", {1, 8, 8000}, 12000, "", false},
                      DecodeCase{"u8_stereo", {2, 8, 11025}, 12000, "", false},
                      DecodeCase{"s32_stereo", {2, 32, 44100}, 10000, "", false},
                      DecodeCase{"s16_six_channels", {6, 16, 48000}, 10000, "", false},
                      DecodeCase{"s16_stereo_without_md5", {2, 16, 44100}, 20000, "", true},
                      DecodeCase{"s16_small_blocks", {2, 16, 44100}, 20000, "-b 192 --no-seektable", false},
                      DecodeCase{"s16_with_comments", {2, 16, 44100}, 10000,
                                 "-T TITLE=Song -T ARTIST=Band --padding=100", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Streams whose width is not whole bytes come out in the next PCM width at full scale.
TEST(FLACIn, WidthsBetweenBytesAreScaledIntoTheNextPCMWidth) {
  const std::string dir = FreshTestDir("valid_bits");
  struct Case {
    uint32_t validBits, container;
  };
  // 12 bits in a 16-bit container and 20 bits in a 24-bit one; the PCM is made in the container
  // width with the valid width passed on, and the decoded bytes must equal it exactly.
  for (const Case c : {Case{12, 16}, Case{20, 24}}) {
    const PcmFormat format{2, c.container, 44100};
    const auto pcm = MakePcm(format, 9000, 3, c.validBits);
    const std::string path = dir + "/bits" + std::to_string(c.validBits) + ".flac";
    ASSERT_TRUE(EncodeValidBitsWithFlacTool(pcm, format, c.validBits, path));
    // metaflac confirms that the file itself records the narrow width, so the test does not pass
    // on a file the encoder already widened.
    ASSERT_EQ(RunCommand("metaflac --show-bps " + ShellQuote(path)), std::to_string(c.validBits) + "\n");
    TFLACIn in;
    in.SetFileName(path);
    // The reader reports the container width, not the 12 or 20 bits stored in the stream.
    EXPECT_EQ(in.BitsPerSample(), c.container);
    const ReadOutcome read = TryReadAll(in);
    EXPECT_EQ(read.error, "");
    EXPECT_TRUE(read.data == pcm) << c.validBits << "-bit stream";
  }
}

TEST(FLACIn, EightBitSilenceIsTheUnsignedMiddle) {
  const std::string dir = FreshTestDir("silence8_in");
  const PcmFormat format{1, 8, 8000};
  // Unsigned 8-bit PCM is centred on 128, so silence must come back as bytes of 128, not as zeros.
  const std::vector<uint8_t> silence(4000, 128);
  ASSERT_TRUE(EncodeWithFlacTool(silence, format, dir + "/s.flac"));
  TFLACIn in;
  in.SetFileName(dir + "/s.flac");
  const ReadOutcome read = TryReadAll(in);
  EXPECT_EQ(read.error, "");
  EXPECT_TRUE(read.data == silence);
}

TEST(FLACIn, ReadsFromAnAssignedStreamAndRewindsItWithoutFreeingIt) {
  const std::string dir = FreshTestDir("stream");
  Fixture f = MakeFixture(dir, "s", {2, 16, 44100}, 8000);
  TMemoryStream stream;
  const auto bytes = ReadFileBytes(f.path);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Rewinds after filling so the reader starts at the marker.
  stream.SetPosition(0);
  TFLACIn in;
  in.SetStream(&stream);
  const ReadOutcome read = TryReadAll(in);
  EXPECT_EQ(read.error, "");
  EXPECT_TRUE(read.data == f.pcm);
  // After the run the reader has put the stream back at 0 and kept its size, so the caller still
  // has a usable stream of its own.
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(bytes.size()));
}

// ---- comments ------------------------------------------------------------------------------

TEST(FLACIn, CommentsTakeTheFirstMatchOfEachKeyInAnyCase) {
  const std::string dir = FreshTestDir("comments");
  // Keys repeat in different case, one value holds '=', and non-ASCII text goes in unconverted, so
  // the reader must match keys in any case, split only at the first '=', and keep the first value
  // it meets.
  const std::string options =
      "--no-utf8-convert -T 'TITLE=First' -T 'title=Second' -T 'ArTiSt=Ärzte Кино' "
      "-T 'ALBUM=a=b' -T 'DATE=2011' -T 'TRACKNUMBER=07' -T 'Genre=Rock' "
      "-T 'REPLAYGAIN_TRACK_GAIN=-3.20 dB' -T 'COMMENT=not read'";
  Fixture f = MakeFixture(dir, "c", {2, 16, 44100}, 5000, options);
  TFLACIn in;
  in.SetFileName(f.path);
  const TVorbisTags& v = in.VorbisComments();
  EXPECT_EQ(v.Title(), u"First");
  EXPECT_EQ(v.Artist(), u"Ärzte Кино");
  EXPECT_EQ(v.Album(), u"a=b");
  EXPECT_EQ(v.Date(), u"2011");
  EXPECT_EQ(v.Track(), u"07");
  EXPECT_EQ(v.Genre(), u"Rock");
  // The gain text comes back raw, unit included; keys never written, such as disc and album peak,
  // come back empty.
  EXPECT_EQ(v.TrackGain(), u"-3.20 dB");
  EXPECT_EQ(v.Disc(), u"");
  EXPECT_EQ(v.AlbumPeak(), u"");

  // CommonTags gives year and track as narrow strings taken from DATE and TRACKNUMBER, keeping the
  // leading zero of "07".
  const TCommonTags& common = in.CommonTags();
  EXPECT_EQ(common.Title(), u"First");
  EXPECT_EQ(common.Artist(), u"Ärzte Кино");
  EXPECT_EQ(common.Album(), u"a=b");
  EXPECT_EQ(common.Genre(), u"Rock");
  EXPECT_EQ(common.Year(), "2011");
  EXPECT_EQ(common.Track(), "07");
}

TEST(FLACIn, AFileWithoutCommentsLeavesEveryFieldEmpty) {
  const std::string dir = FreshTestDir("no_comments");
  Fixture tagged = MakeFixture(dir, "tagged", {2, 16, 44100}, 3000, "-T TITLE=Old -T ARTIST=Old");
  Fixture plain = MakeFixture(dir, "plain", {2, 16, 44100}, 3000);
  TFLACIn in;
  in.SetFileName(tagged.path);
  EXPECT_EQ(in.CommonTags().Title(), u"");  // nothing is read before the source opens
  // Asking for VorbisComments opens the source, and from then on CommonTags answers from the same
  // comments.
  EXPECT_EQ(in.VorbisComments().Title(), u"Old");
  EXPECT_EQ(in.CommonTags().Title(), u"Old");
  // Switching to an untagged file must drop the earlier file's tags rather than keep them.
  in.SetFileName(plain.path);
  EXPECT_EQ(in.VorbisComments().Title(), u"");
  EXPECT_EQ(in.VorbisComments().Artist(), u"");
  EXPECT_EQ(in.CommonTags().Title(), u"");
  EXPECT_EQ(in.CommonTags().Artist(), u"");
}

// ---- MD5 -----------------------------------------------------------------------------------

TEST(FLACIn, AlteredAudioReadsToTheEndAndThenFailsTheMD5Check) {
  const std::string dir = FreshTestDir("md5");
  const PcmFormat format{2, 16, 44100};
  Fixture a = MakeFixture(dir, "a", format, 20000, "", 1);
  Fixture b = MakeFixture(dir, "b", format, 20000, "", 2);
  // A's metadata (with A's signature) followed by B's frames: every frame is sound, only
  // the audio no longer matches the signature.
  const auto fa = ReadFileBytes(a.path), fb = ReadFileBytes(b.path);
  // Equal offsets mean both files have the same metadata length, so A's header lines up with B's
  // frames.
  ASSERT_EQ(FirstFrameOffset(fa), FirstFrameOffset(fb));
  std::vector<uint8_t> spliced(fa.begin(), fa.begin() + static_cast<long>(FirstFrameOffset(fa)));
  spliced.insert(spliced.end(), fb.begin() + static_cast<long>(FirstFrameOffset(fb)), fb.end());
  const std::string altered = dir + "/altered.flac";
  WriteFileBytes(altered, spliced);
  int status = 0;
  // The reference tool must also reject the spliced file, so the mismatch lies in the audio and
  // not in a broken splice.
  RunCommand("flac -t -s " + ShellQuote(altered) + " 2>&1", &status);
  ASSERT_NE(status, 0) << "the referee must see the mismatch too";

  struct Case {
    std::string path;
    bool check;
    int64_t endSample;  // -1: read to the end
    bool valid;
  };
  const int64_t frameBytes = format.FrameBytes();
  // A mismatch is reported only when the check is on and the audio is read to its end; with the
  // check off the altered file counts as valid, and a read stopped at sample 9999 gives no verdict
  // against it.
  for (const Case& c : {Case{altered, true, -1, false}, Case{altered, false, -1, true},
                        Case{a.path, true, -1, true},
                        // Audio not read to its end has not been checked: no mismatch.
                        Case{a.path, true, 9999, true}}) {
    TFLACIn in;
    EXPECT_FALSE(in.IsMD5SignatureValid()) << "no verdict before any close";
    in.SetFileName(c.path);
    in.SetCheckMD5Signature(c.check);
    in.SetEndSample(c.endSample);
    const ReadOutcome read = TryReadAll(in);
    EXPECT_EQ(read.error, "");
    // The spliced file's frames are B's, so its decode is compared with B's PCM.
    const auto& pcm = c.path == altered ? b.pcm : a.pcm;
    // endSample is inclusive: 9999 keeps frames 0 through 9999, that is 10000 frames of frameBytes
    // each.
    const size_t length = c.endSample < 0 ? pcm.size() : static_cast<size_t>((c.endSample + 1) * frameBytes);
    EXPECT_TRUE(read.data == std::vector<uint8_t>(pcm.begin(), pcm.begin() + static_cast<long>(length)));
    EXPECT_EQ(in.IsMD5SignatureValid(), c.valid) << c.path << " check=" << c.check << " end=" << c.endSample;
  }
}

// ---- seeking -------------------------------------------------------------------------------

struct SeekFixtureCase {
  const char* name;
  const char* options;
};

class FLACInSeek : public ::testing::TestWithParam<SeekFixtureCase> {};

TEST_P(FLACInSeek, PositionAndDataAgreeWithTheRequestedFrame) {
  const std::string dir = FreshTestDir(std::string("seek_") + GetParam().name);
  const PcmFormat format{2, 16, 44100};
  const int64_t frames = 50000;
  Fixture f = MakeFixture(dir, "s", format, frames, GetParam().options);
  const int64_t fb = format.FrameBytes();

  TFLACIn in;
  in.SetFileName(f.path);
  in.SetCheckMD5Signature(true);
  // Init starts the run; Seek and GetData below need it.
  in.Init();
  // Reads `frameCount` frames and checks them against the whole-file PCM at `target`.
  const auto readAndCompare = [&](int64_t target, int64_t frameCount) {
    std::vector<uint8_t> got;
    const int64_t want = frameCount * fb;
    while (static_cast<int64_t>(got.size()) < want) {
      uint8_t* data = nullptr;
      uint32_t bytes = static_cast<uint32_t>(want - static_cast<int64_t>(got.size()));
      // GetData may hand back fewer bytes than asked, so the loop asks again for the rest; zero
      // bytes means the stream ended early.
      in.GetData(data, bytes);
      ASSERT_GT(bytes, 0u) << "data ended early after seeking to " << target;
      got.insert(got.end(), data, data + bytes);
    }
    EXPECT_TRUE(std::equal(got.begin(), got.end(), f.pcm.begin() + target * fb)) << target;
    // Position counts bytes, so after the read it is target*fb plus the bytes just taken.
    EXPECT_EQ(in.Position(), target * fb + want) << target;
  };
  // In one run, forwards and backwards, on and beside block boundaries; the last seek
  // reads on to the end.
  for (const int64_t target : {int64_t{12345}, int64_t{0}, int64_t{1}, int64_t{4095}, int64_t{4096},
                               int64_t{4097}, int64_t{1151}, int64_t{1152}, int64_t{30001},
                               int64_t{20000}, int64_t{49000}}) {
    // The targets sit on and beside 4096 and 1152, the block sizes of the two layouts, and jump
    // backwards after forwards, so seeks land both mid-block and on boundaries in either
    // direction.
    ASSERT_TRUE(in.Seek(target)) << target;
    EXPECT_EQ(in.Position(), target * fb) << target;
    // 49000 leaves only 1000 frames, so the last read reaches the file's end and the GetData below
    // must give nothing.
    readAndCompare(target, std::min<int64_t>(6000, frames - target));
  }
  uint8_t* data = nullptr;
  uint32_t bytes = 4096;
  in.GetData(data, bytes);
  EXPECT_EQ(bytes, 0u) << "the stream ends where the file does";
  EXPECT_FALSE(in.CheckMD5Signature()) << "a seek clears the MD5 check";
  in.Flush();

  // The very end: nothing left.
  in.Init();
  // Seeking to frames itself, one past the last frame, is accepted and puts Position at the very
  // end.
  ASSERT_TRUE(in.Seek(frames));
  EXPECT_EQ(in.Position(), frames * fb);
  bytes = 4096;
  in.GetData(data, bytes);
  EXPECT_EQ(bytes, 0u);
  in.Flush();
}

TEST_P(FLACInSeek, ARangeDeliversExactlyItsFrames) {
  const std::string dir = FreshTestDir(std::string("range_") + GetParam().name);
  const PcmFormat format{2, 16, 44100};
  Fixture f = MakeFixture(dir, "s", format, 40000, GetParam().options);
  const int64_t fb = format.FrameBytes();
  TFLACIn in;
  in.SetFileName(f.path);
  // Start and end are both inclusive: 10001 to 20000 is 10000 frames, bytes 10001*fb up to
  // 20001*fb of the PCM.
  in.SetStartSample(10001);
  in.SetEndSample(20000);
  const ReadOutcome read = TryReadAll(in, 3000);
  EXPECT_EQ(read.error, "");
  const std::vector<uint8_t> expected(f.pcm.begin() + 10001 * fb, f.pcm.begin() + 20001 * fb);
  EXPECT_EQ(read.data.size(), expected.size());
  EXPECT_TRUE(read.data == expected);
}

// The second layout has fixed 1152-frame blocks and no seek table, so seeks must find frames
// without one.
INSTANTIATE_TEST_SUITE_P(Layouts, FLACInSeek,
                         ::testing::Values(SeekFixtureCase{"default", ""},
                                           SeekFixtureCase{"no_seektable_1152", "--no-seektable -b 1152"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- damaged and foreign input ---------------------------------------------------------------

// Cuts a sound file at several places: what the reader delivers is always the file's own
// samples from the start; a cut before any audio raises the read error, one after some
// audio ends the sound there with a warning.
TEST(FLACIn, TruncatedFilesNeverDeliverWrongDataAndReportTheLoss) {
  const std::string dir = FreshTestDir("truncated");
  Fixture f = MakeFixture(dir, "full", {2, 16, 44100}, 30000);
  const auto full = ReadFileBytes(f.path);
  const size_t audio = FirstFrameOffset(full);
  struct Case {
    const char* name;
    size_t length;
    bool valid;          // still readable as a FLAC stream
    const char* error;   // what the read ends with
    bool warned;         // some audio came, then the warning
  };
  // 2 bytes cuts the marker and 20 the stream info, so Valid fails; cutting at the first frame or
  // inside it leaves no audio and raises the read error; cutting later gives a prefix and a
  // warning.
  const Case cases[] = {
      {"inside_marker", 2, false, "", false},
      {"inside_stream_info", 20, false, "", false},
      {"metadata_only", audio, true, "Error reading FLAC file", false},
      {"inside_first_frame", audio + 100, true, "Error reading FLAC file", false},
      {"half", full.size() / 2, true, "", true},
      {"last_byte_missing", full.size() - 1, true, "", true},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name + ".flac";
    WriteFileBytes(path, std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(c.length)));
    TFLACIn in;
    in.SetFileName(path);
    EXPECT_EQ(in.Valid(), c.valid) << c.name;
    const ReadOutcome read = TryReadAll(in);
    EXPECT_EQ(read.error, c.error) << c.name;
    ASSERT_LE(read.data.size(), f.pcm.size()) << c.name;
    // Whatever came must be a prefix of the original PCM, never samples from elsewhere.
    EXPECT_TRUE(std::equal(read.data.begin(), read.data.end(), f.pcm.begin())) << c.name;
    EXPECT_EQ(!in.Warning().empty(), c.warned) << c.name;
    if (c.warned) {
      EXPECT_GT(read.data.size(), 0u) << c.name;
      EXPECT_LT(read.data.size(), f.pcm.size()) << c.name;
    }
  }
}

// The sound before the damage is delivered, then the read ends with a warning; the damaged
// frame is never handed on as silence.
TEST(FLACIn, ADamagedFrameEndsTheReadInsteadOfDeliveringSilence) {
  const std::string dir = FreshTestDir("damaged");
  Fixture f = MakeFixture(dir, "full", {2, 16, 44100}, 30000);
  auto bytes = ReadFileBytes(f.path);
  const size_t audio = FirstFrameOffset(bytes);
  // Flips bits in the byte halfway through the audio, leaving the metadata and the earlier frames
  // intact.
  bytes[audio + (bytes.size() - audio) / 2] ^= 0x5A;
  const std::string path = dir + "/damaged.flac";
  WriteFileBytes(path, bytes);
  TFLACIn in;
  in.SetFileName(path);
  EXPECT_TRUE(in.Valid());
  const ReadOutcome read = TryReadAll(in);
  // The damage does not surface as a read error: the reader stops at the bad frame and reports it
  // through Warning only.
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(in.Warning(), "The source ends early or is damaged (Error reading FLAC file); only the part before that "
                          "was converted");
  EXPECT_GT(read.data.size(), 0u);
  EXPECT_LT(read.data.size(), f.pcm.size());
  EXPECT_TRUE(std::equal(read.data.begin(), read.data.end(), f.pcm.begin()));
}

TEST(FLACIn, AStreamWithoutAudioGivesNoDataAndNoError) {
  const std::string dir = FreshTestDir("empty_stream");
  // Empty PCM makes a stream that has metadata and no frames.
  ASSERT_TRUE(EncodeWithFlacTool({}, {2, 16, 44100}, dir + "/empty.flac"));
  TFLACIn in;
  in.SetFileName(dir + "/empty.flac");
  EXPECT_TRUE(in.Valid());
  EXPECT_EQ(in.TotalSamples(), -1);  // no frames to count
  const ReadOutcome read = TryReadAll(in);
  EXPECT_EQ(read.error, "");
  EXPECT_TRUE(read.data.empty());
}

TEST(FLACIn, ForeignFilesAreInvalidAndDeliverNothing) {
  const std::string dir = FreshTestDir("foreign");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> noise(5000);
  // Deterministic bytes whose first byte is 0, so they cannot start with the FLAC marker.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 7919u) >> 3);
  // A RIFF WAVE header padded with zeros, a file of another format.
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E'};
  wav.resize(2000, 0);
  // A bare marker with no stream info after it must be refused like the others.
  const Case cases[] = {{"empty", {}}, {"noise", noise}, {"wav", wav}, {"marker_only", {'f', 'L', 'a', 'C'}}};
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name + ".flac";
    WriteFileBytes(path, c.bytes);
    TFLACIn in;
    in.SetFileName(path);
    EXPECT_FALSE(in.Valid()) << c.name;
    const ReadOutcome read = TryReadAll(in);
    // Foreign input is not a read error: it just yields no data.
    EXPECT_EQ(read.error, "") << c.name;
    EXPECT_TRUE(read.data.empty()) << c.name;
  }
}

// A stream info without a sample rate: the run has no usable format and stands in another
// one; seeking in it must neither decode into that format nor deliver anything.
TEST(FLACIn, AStreamWithoutASampleRateDeliversNothingEvenAfterASeek) {
  const std::string dir = FreshTestDir("no_rate");
  // Mono, as the stand-in format is: only the width differs.
  Fixture f = MakeFixture(dir, "s", {1, 24, 44100}, 20000);
  auto bytes = ReadFileBytes(f.path);
  bytes[18] = 0;  // the 20-bit rate: stream-info bytes 10, 11 and the top of 12
  bytes[19] = 0;
  // Only the top four bits of this byte belong to the rate; the low four, which carry the channel
  // count and part of the width, stay as written.
  bytes[20] &= 0x0F;
  WriteFileBytes(f.path, bytes);
  TFLACIn in;
  in.SetFileName(f.path);
  ASSERT_EQ(in.SampleRate(), 0u);
  in.Init();
  // The Seek result is not checked; what matters is that nothing is delivered afterwards.
  in.Seek(5000);
  uint8_t* data = nullptr;
  uint32_t got = 4096;
  in.GetData(data, got);
  EXPECT_EQ(got, 0u);
  in.Flush();
}

TEST(FLACIn, OpeningErrorsAreRaisedAndLeaveNothingStale) {
  const std::string dir = FreshTestDir("open_errors");
  Fixture f = MakeFixture(dir, "good", {1, 16, 44100}, 3000, "-T TITLE=Good");
  TFLACIn in;
  try {
    // Any question that needs the file raises while no name is set.
    in.BitsPerSample();
    ADD_FAILURE() << "no name must raise";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "File name is not assigned");
  }
  in.SetFileName(f.path);
  EXPECT_EQ(in.VorbisComments().Title(), u"Good");
  // A file that is not there: every question raises, none answers from the previous file.
  in.SetFileName(dir + "/missing.flac");
  EXPECT_THROW(in.BitsPerSample(), EAuException);
  EXPECT_THROW(in.SampleRate(), EAuException);
  // Valid answers false instead of raising.
  EXPECT_FALSE(in.Valid());
  EXPECT_THROW(in.Init(), EAuException);
  // Flush after the failed Init must leave the reader fit for the good file that follows.
  in.Flush();
  in.SetFileName(f.path);
  const ReadOutcome read = TryReadAll(in);
  EXPECT_EQ(read.error, "");
  // The good file decodes in full, so the missing one left nothing behind.
  EXPECT_TRUE(read.data == f.pcm);
}

TEST(FLACIn, ReadingOutsideARunIsRefused) {
  const std::string dir = FreshTestDir("not_running");
  Fixture f = MakeFixture(dir, "s", {1, 16, 44100}, 1000);
  TFLACIn in;
  in.SetFileName(f.path);
  // GetData without a preceding Init is expected to fail with this message.
  EXPECT_EQ(GetDataOutsideRunError(in), "The Stream is not opened");
}

}  // namespace
}  // namespace zelvo::testing
