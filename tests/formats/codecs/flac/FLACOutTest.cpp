// TFLACOut: its property rules, the comment block it puts in place of the library's, and
// files it writes from known PCM, refereed by flac (-t and -d), metaflac and ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Au_FLAC.h"
#include "FlacTestSupport.h"

namespace zelvo::testing {
namespace {

// Reads the 24-bit big-endian length that follows a metadata block's type byte. With at = 1 on a
// built block, it gives the body length.
uint32_t BE24(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 16) | (uint32_t{b[at + 1]} << 8) | b[at + 2];
}

std::string Lower(std::string s) {
  // The cast to unsigned char stops bytes above 0x7F, such as those of UTF-8 text, from reaching
  // std::tolower as negative values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// ---- properties ----------------------------------------------------------------------------

TEST(FLACOut, StartsWithItsDocumentedSettings) {
  TFLACOut out;
  // A level of -1 means no level is set, so the explicit settings below apply. The level test
  // further down relies on this.
  EXPECT_EQ(out.BlockSize(), 4608);
  EXPECT_EQ(out.CompressionLevel(), -1);
  EXPECT_TRUE(out.EnableMidSideStereo());
  EXPECT_FALSE(out.EnableLooseMidSideStereo());
  EXPECT_FALSE(out.BestModelSearch());
  EXPECT_EQ(out.MaxLPCOrder(), 0);
  EXPECT_EQ(out.QLPCoeffPrecision(), 0);
  EXPECT_FALSE(out.QLPCoeffPrecisionSearch());
  EXPECT_EQ(out.MinResidualPartitionOrder(), 0);
  EXPECT_EQ(out.MaxResidualPartitionOrder(), 0);
  EXPECT_FALSE(out.Verify());
  EXPECT_TRUE(out.Tags().Empty());
}

TEST(FLACOut, CompressionLevelAboveEightIsStoredAsEight) {
  struct Case {
    int32_t set, stored;
  };
  // Levels above 8 are clamped to 8. Values from 8 down to 0, and the negatives tried (-1 and -5),
  // are stored unchanged.
  for (const Case c : {Case{12, 8}, Case{9, 8}, Case{8, 8}, Case{5, 5}, Case{0, 0}, Case{-1, -1}, Case{-5, -5}}) {
    TFLACOut out;
    out.SetCompressionLevel(c.set);
    EXPECT_EQ(out.CompressionLevel(), c.stored) << c.set;
  }
}

TEST(FLACOut, StereoSwitchesFollowTheirRules) {
  struct Case {
    const char* name;
    void (*apply)(TFLACOut&);
    bool midSide, loose, best;
  };
  // Each case starts from a fresh object, so the expected flags follow only from the defaults
  // (mid-side on, loose off, best model off) and the calls in apply.
  const Case cases[] = {
      {"loose on turns mid-side on",
       [](TFLACOut& o) { o.SetEnableMidSideStereo(false); o.SetEnableLooseMidSideStereo(true); }, true, true, false},
      {"loose off leaves mid-side",
       [](TFLACOut& o) { o.SetEnableMidSideStereo(false); o.SetEnableLooseMidSideStereo(false); }, false, false, false},
      {"best model turns mid-side on and loose off",
       [](TFLACOut& o) {
         // Mid-side is switched off again after loose turned it on, so only the best-model call
         // can be what turns it back on.
         o.SetEnableMidSideStereo(false);
         o.SetEnableLooseMidSideStereo(true);
         o.SetEnableMidSideStereo(false);
         o.SetBestModelSearch(true);
       },
       true, false, true},
      {"best model off leaves both",
       [](TFLACOut& o) { o.SetEnableLooseMidSideStereo(true); o.SetBestModelSearch(false); }, true, true, false},
  };
  for (const Case& c : cases) {
    TFLACOut out;
    c.apply(out);
    EXPECT_EQ(out.EnableMidSideStereo(), c.midSide) << c.name;
    EXPECT_EQ(out.EnableLooseMidSideStereo(), c.loose) << c.name;
    EXPECT_EQ(out.BestModelSearch(), c.best) << c.name;
  }
}

TEST(FLACOut, AssigningTagsCopiesTheirValues) {
  TVorbisTags tags;
  tags.SetTitle(u"T");
  TFLACOut out;
  out.SetTags(tags);
  // Changing the caller's tags after SetTags does not reach the stored title, so the object holds
  // its own copy.
  tags.SetTitle(u"changed");
  EXPECT_EQ(out.Tags().Title(), u"T");
}

// ---- the comment block ---------------------------------------------------------------------

TEST(VorbisCommentBlock, LengthsAndLastBitFollowTheLayout) {
  struct Case {
    const char* name;
    std::u16string artist, title;
    bool last;
    uint8_t firstByte;
    uint32_t length;
  };
  // The empty block is 4 bytes of vendor length, 13 of "VENDOR=Hacked" and 4 of comment count, 21
  // in all. Adding "title=T" (4 + 7) and "artist=A" (4 + 8) gives 44. The first byte is 0x80 for
  // last plus type 4, which is 132, or 4 alone when not last.
  const Case cases[] = {{"no tags", u"", u"", true, 132, 21},
                        {"one-character artist and title", u"A", u"T", true, 132, 44},
                        {"not the last block", u"A", u"T", false, 4, 44}};
  for (const Case& c : cases) {
    TVorbisTags tags;
    tags.SetArtist(c.artist);
    tags.SetTitle(c.title);
    // The size checked below is the body length plus the 4-byte block header.
    const auto block = BuildVorbisCommentBlock(MakeVComments(tags), c.last);
    EXPECT_EQ(block[0], c.firstByte) << c.name;
    EXPECT_EQ(BE24(block, 1), c.length) << c.name;
    EXPECT_EQ(block.size(), c.length + 4) << c.name;
    // Vendor length and text, little-endian.
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 4, block.begin() + 8), (std::vector<uint8_t>{13, 0, 0, 0}));
    EXPECT_EQ(std::string(block.begin() + 8, block.begin() + 21), "VENDOR=Hacked") << c.name;
  }
}

// A metadata block behind the stream marker, as a FLAC file begins. Copied into a vector sized up
// front: GCC 12's optimiser misreads vector::insert of a byte range as an overread.
std::vector<uint8_t> AsFlacFile(const std::vector<uint8_t>& block) {
  std::vector<uint8_t> file(4 + block.size());
  std::memcpy(file.data(), "fLaC", 4);
  std::copy(block.begin(), block.end(), file.begin() + 4);
  return file;
}

TEST(VorbisCommentBlock, CommentsComeInFieldOrderAsUtf8) {
  TVorbisTags tags;
  tags.SetAlbum(u"Альбом");
  tags.SetArtist(u"Ärzte");
  tags.SetDate(u"2011");
  tags.SetGenre(u"Rock");
  tags.SetTitle(u"Песня");
  tags.SetTrack(u"3");
  tags.SetDisc(u"1");
  tags.SetReference(u"89.0 dB");
  tags.SetTrackGain(u"-1.5 dB");
  tags.SetTrackPeak(u"0.9");
  tags.SetAlbumGain(u"-2.0 dB");
  tags.SetAlbumPeak(u"0.95");
  // FlacComments only reads blocks that follow the stream marker, which AsFlacFile puts in front.
  const auto file = AsFlacFile(BuildVorbisCommentBlock(MakeVComments(tags), true));
  // Keys come out lower-case and in a fixed field order, title first, whatever order the setters
  // ran in. Ä and the Cyrillic text are stored as their UTF-8 bytes.
  const std::vector<std::string> expected = {
      "title=Песня", "artist=Ärzte", "album=Альбом", "date=2011", "genre=Rock", "tracknumber=3",
      "discnumber=1", "replaygain_reference_loudness=89.0 dB", "replaygain_track_gain=-1.5 dB",
      "replaygain_track_peak=0.9", "replaygain_album_gain=-2.0 dB", "replaygain_album_peak=0.95"};
  EXPECT_EQ(FlacComments(file), expected);
}

TEST(VorbisCommentBlock, CommentsThatWouldOverflowTheLengthFieldAreLeftOut) {
  TVorbisTags tags;
  tags.SetArtist(u"A");
  // Tag texts are capped long before this, so the comment is made by hand: alone longer than
  // a block may be.
  TVComments comments = MakeVComments(tags);
  // This title is 6 + 0x1000000 bytes, more than the largest 24-bit length, 0xFFFFFF.
  comments.Title = "title=" + std::string(0x1000000, 'x');
  const auto block = BuildVorbisCommentBlock(comments, true);
  // The length is 21 for the empty block plus 4 + 8 for "artist=A": the oversized title is dropped
  // whole, not cut short.
  EXPECT_EQ(BE24(block, 1), 21u + 4 + 8);
  const auto file = AsFlacFile(block);
  EXPECT_EQ(FlacComments(file), std::vector<std::string>{"artist=A"});
}

// ---- files written -------------------------------------------------------------------------

struct EncodeCase {
  // Also names the test instance and its scratch directory.
  const char* name;
  PcmFormat format;
  // Frames per channel; metaflac's total-samples count must equal it.
  int64_t frames;
  // -1 leaves the explicit settings in force.
  int32_t level;
  // 0 leaves the size to the library, and the max-blocksize check is then skipped.
  uint16_t blockSize;
  // Optional settings applied after level and block size; nullptr for none.
  void (*configure)(TFLACOut&);
};

class FLACOutEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(FLACOutEncode, WritesAValidStreamOfTheInputsExactSamples) {
  const EncodeCase& c = GetParam();
  const std::string dir = FreshTestDir(std::string("encode_") + c.name);
  const auto pcm = MakePcm(c.format, c.frames, 7);
  MemoryPcmInput input(c.format, pcm, 7777);
  TFLACOut out;
  out.SetInput(&input);
  out.SetFileName(dir + "/out.flac");
  out.SetCompressionLevel(c.level);
  out.SetBlockSize(c.blockSize);
  // Runs after SetCompressionLevel and SetBlockSize, so a case's own calls are the last ones made.
  if (c.configure != nullptr) c.configure(out);
  const RunOutcome run = RunToEnd(out);
  ASSERT_TRUE(run.done);
  EXPECT_FALSE(run.threadException) << run.message;
  // The input is started and flushed exactly once per run.
  EXPECT_EQ(input.inits, 1);
  EXPECT_EQ(input.flushes, 1);

  const std::string path = dir + "/out.flac";
  int status = -1;
  // flac -t decodes the whole file and checks its MD5 signature; exit status 0 means both passed.
  const std::string test = RunCommand("flac -t -s " + ShellQuote(path) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << test;
  const auto decoded = DecodeWithFlacTool(path);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(*decoded == pcm) << "flac -d disagrees with the input";
  // metaflac prints each value followed by a newline.
  EXPECT_EQ(RunCommand("metaflac --show-total-samples " + ShellQuote(path)), std::to_string(c.frames) + "\n");
  EXPECT_EQ(RunCommand("metaflac --show-bps " + ShellQuote(path)), std::to_string(c.format.bits) + "\n");
  EXPECT_EQ(RunCommand("metaflac --show-channels " + ShellQuote(path)), std::to_string(c.format.channels) + "\n");
  EXPECT_EQ(RunCommand("metaflac --show-sample-rate " + ShellQuote(path)), std::to_string(c.format.rate) + "\n");
  if (c.blockSize != 0) {
    EXPECT_EQ(RunCommand("metaflac --show-max-blocksize " + ShellQuote(path)), std::to_string(c.blockSize) + "\n");
  }

  // Only the stream info and our comment block (which is last and carries the bit).
  const auto bytes = ReadFileBytes(path);
  const auto blocks = FlacBlocks(bytes);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].type, 0);
  EXPECT_EQ(blocks[1].type, 4);
  // 132 is the last-block bit plus type 4. A body of 21 bytes holds only the vendor string and a
  // zero count, as worked out in the comment-block test.
  EXPECT_EQ(bytes[blocks[1].offset], 132);
  EXPECT_EQ(blocks[1].length, 21u);
  std::string vendor;
  EXPECT_TRUE(FlacComments(bytes, &vendor).empty());
  EXPECT_EQ(vendor, "VENDOR=Hacked");

  // And our own reader agrees.
  TFLACIn in;
  in.SetFileName(path);
  // With the check on, IsMD5SignatureValid compares the decoded samples against the signature in
  // the stream info.
  in.SetCheckMD5Signature(true);
  const ReadOutcome read = TryReadAll(in);
  EXPECT_EQ(read.error, "");
  EXPECT_TRUE(read.data == pcm);
  EXPECT_TRUE(in.IsMD5SignatureValid());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FLACOutEncode,
    ::testing::Values(
        EncodeCase{"s16_stereo_level5", {2, 16, 44100}, 40000, 5, 4608, nullptr},
        EncodeCase{"s16_stereo_explicit", {2, 16, 44100}, 30000, -1, 4608, nullptr},
        EncodeCase{"s16_mono_level8_verify", {1, 16, 22050}, 20000, 8, 4096,
                   [](TFLACOut& o) { o.SetVerify(true); }},
        EncodeCase{"s24_stereo_level5", {2, 24, 48000}, 30000, 5, 4608, nullptr},
        EncodeCase{"s24_stereo_explicit_lpc", {2, 24, 96000}, 20000, -1, 1152,
                   [](TFLACOut& o) {
                     o.SetMaxLPCOrder(8);
                     o.SetQLPCoeffPrecision(12);
                     o.SetQLPCoeffPrecisionSearch(true);
                     o.SetMaxResidualPartitionOrder(4);
                     o.SetBestModelSearch(true);
                   }},
        EncodeCase{"u8_mono_level0", {1, 8, 8000}, 9000, 0, 4608, nullptr},
        EncodeCase{"u8_stereo_explicit", {2, 8, 11025}, 9000, -1, 4608, nullptr},
        EncodeCase{"s32_stereo_level5", {2, 32, 44100}, 9000, 5, 4096, nullptr},
        EncodeCase{"s16_six_channels", {6, 16, 48000}, 9000, 5, 4608, nullptr},
        EncodeCase{"s16_stereo_loose", {2, 16, 44100}, 20000, -1, 4608,
                   [](TFLACOut& o) { o.SetEnableLooseMidSideStereo(true); }},
        EncodeCase{"s16_shorter_than_a_block", {2, 16, 44100}, 1000, 5, 4608, nullptr},
        EncodeCase{"s16_library_block_size", {2, 16, 44100}, 10000, 5, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FLACOut, TagsReachTheFileAndStayForTheNextRun) {
  const std::string dir = FreshTestDir("tags");
  const PcmFormat format{2, 16, 44100};
  const auto pcm = MakePcm(format, 5000);
  TFLACOut out;
  TVorbisTags tags;
  tags.SetArtist(u"A");
  tags.SetTitle(u"T");
  out.SetTags(tags);
  // One TFLACOut serves both runs, so tags set once before the loop must appear in both files.
  for (const char* name : {"first.flac", "second.flac"}) {
    MemoryPcmInput input(format, pcm);
    out.SetInput(&input);
    out.SetFileName(dir + "/" + name);
    const RunOutcome run = RunToEnd(out);
    ASSERT_TRUE(run.done);
    EXPECT_FALSE(run.threadException) << run.message;
    // Clears the pointer before input, which lives only for this iteration, is destroyed.
    out.SetInput(nullptr);
    const std::string path = dir + "/" + name;
    const auto bytes = ReadFileBytes(path);
    const auto blocks = FlacBlocks(bytes);
    ASSERT_EQ(blocks.size(), 2u);
    // 44 is the block holding title=T and artist=A, the same length as in the comment-block test.
    EXPECT_EQ(blocks[1].length, 44u) << name;
    EXPECT_EQ(FlacComments(bytes), (std::vector<std::string>{"title=T", "artist=A"})) << name;
    int status = -1;
    RunCommand("flac -t -s " + ShellQuote(path) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << name;
  }

  // Every field, read back by the referees.
  tags.SetAlbum(u"Альбом");
  tags.SetTitle(u"Песня");
  tags.SetArtist(u"Ärzte");
  tags.SetDate(u"2011");
  tags.SetGenre(u"Rock");
  tags.SetTrack(u"7");
  out.SetTags(tags);
  MemoryPcmInput input(format, pcm);
  out.SetInput(&input);
  const std::string path = dir + "/full.flac";
  out.SetFileName(path);
  ASSERT_TRUE(RunToEnd(out).done);
  int status = -1;
  const std::string list = RunCommand("metaflac --list --block-type=VORBIS_COMMENT " + ShellQuote(path), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(list.find("vendor string: VENDOR=Hacked"), std::string::npos) << list;
  EXPECT_NE(list.find("comment[0]: title=Песня"), std::string::npos) << list;
  // Field order puts title, artist, album, date, genre and tracknumber at 0 to 5, so the track
  // number is comment 5.
  EXPECT_NE(list.find("comment[5]: tracknumber=7"), std::string::npos) << list;
  const std::string probed = Lower(RunCommand(
      "ffprobe -v error -show_entries format_tags -of default=nw=1 " + ShellQuote(path)));
  for (const char* line : {"tag:title=песня", "tag:artist=ärzte", "tag:album=альбом", "tag:date=2011",
                           "tag:genre=rock", "tag:track=7"}) {
    // ffprobe names the track number "track"; lower-casing leaves the Cyrillic alone.
    const std::string want = line;
    // Only ASCII letters are lowered, so Ä and the Cyrillic keep their capitals. For title, album
    // and artist the search uses the original text; the list's lower-case entries only pick the
    // branch.
    if (want.rfind("tag:title=", 0) == 0) {
      EXPECT_NE(probed.find("tag:title=Песня"), std::string::npos) << probed;
    } else if (want.rfind("tag:album=", 0) == 0) {
      EXPECT_NE(probed.find("tag:album=Альбом"), std::string::npos) << probed;
    } else if (want.rfind("tag:artist=", 0) == 0) {
      EXPECT_NE(probed.find("tag:artist=Ärzte"), std::string::npos) << probed;
    } else {
      EXPECT_NE(probed.find(want), std::string::npos) << want << "\n" << probed;
    }
  }
}

TEST(FLACOut, APrecisionTooWideForTheInputIsNarrowedAndKept) {
  const std::string dir = FreshTestDir("precision");
  struct Case {
    uint32_t bits;
    uint16_t set, after;
  };
  // Each case gives bit depth, precision set, and precision expected after the run. 20 on 16-bit
  // input becomes 15 and 10 on 24-bit becomes 7. 15 on 16-bit, 14 on 8-bit and 0 stay as set.
  for (const Case c : {Case{16, 20, 15}, Case{16, 15, 15}, Case{24, 10, 7}, Case{8, 14, 14}, Case{16, 0, 0}}) {
    const PcmFormat format{1, c.bits, 44100};
    const auto pcm = MakePcm(format, 6000);
    MemoryPcmInput input(format, pcm);
    TFLACOut out;
    out.SetInput(&input);
    out.SetMaxLPCOrder(8);
    out.SetQLPCoeffPrecision(c.set);
    const std::string path = dir + "/p" + std::to_string(c.bits) + "_" + std::to_string(c.set) + ".flac";
    out.SetFileName(path);
    const RunOutcome run = RunToEnd(out);
    EXPECT_FALSE(run.threadException) << run.message;
    // Read after RunToEnd: the narrowed value stays in the object for later reads.
    EXPECT_EQ(out.QLPCoeffPrecision(), c.after) << c.bits << "-bit, " << c.set;
    const auto decoded = DecodeWithFlacTool(path);
    EXPECT_TRUE(decoded.has_value() && *decoded == pcm) << c.bits << "-bit, " << c.set;
  }
}

TEST(FLACOut, TheLevelReachesTheLibraryAndOverridesTheExplicitSettings) {
  const std::string dir = FreshTestDir("levels");
  const PcmFormat format{2, 16, 44100};
  const auto pcm = MakePcm(format, 44100);
  // Encodes the same second of stereo PCM with a given level and LPC order and returns the file
  // size. Settings are compared through their effect on the output.
  const auto sizeWith = [&](int32_t level, uint16_t maxLpc) {
    MemoryPcmInput input(format, pcm);
    TFLACOut out;
    out.SetInput(&input);
    out.SetCompressionLevel(level);
    out.SetMaxLPCOrder(maxLpc);
    const std::string path = dir + "/l" + std::to_string(level) + "_" + std::to_string(maxLpc) + ".flac";
    out.SetFileName(path);
    EXPECT_FALSE(RunToEnd(out).threadException);
    return std::filesystem::file_size(path);
  };
  // Fixed predictors only (the explicit default) against the level's LPC.
  EXPECT_LT(sizeWith(5, 0), sizeWith(-1, 0));
  // With a level, the explicit LPC order is not passed at all.
  EXPECT_EQ(sizeWith(0, 0), sizeWith(0, 12));
}

// A target that cannot go back: the stream info keeps what the library wrote first, the
// total-samples estimate.
class ForwardOnlyStream : public TMemoryStream {
 public:
  // Seek(0, soCurrent) only reports the position, so it is allowed. Any real move throws, so
  // nothing already written can be rewritten.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (!(Offset == 0 && Origin == TSeekOrigin::soCurrent)) throw EAuException("cannot seek");
    return TMemoryStream::Seek(Offset, Origin);
  }
};

TEST(FLACOut, TheTotalSamplesEstimateComesFromTheInputSize) {
  struct Case {
    int64_t announced;
    uint64_t estimate;
  };
  // 1764000 announced bytes / (2 channels × 2 bytes) gives 441000 frames. 1764002 leaves a 2-byte
  // remainder that is dropped, giving the same 441000. 0 and -1 both give 0. The 3000 frames
  // actually supplied cannot replace the estimate, since the stream info is never revisited.
  for (const Case c : {Case{1764000, 441000}, Case{1764002, 441000}, Case{0, 0}, Case{-1, 0}}) {
    const PcmFormat format{2, 16, 44100};
    MemoryPcmInput input(format, MakePcm(format, 3000));
    input.AnnounceSize(c.announced);
    ForwardOnlyStream target;
    TFLACOut out;
    out.SetInput(&input);
    out.SetStream(&target);
    RunToEnd(out);
    const auto& b = target.Data();
    // More than 42 bytes means past the marker (4), the block header (4) and the 34-byte stream
    // info.
    ASSERT_GT(b.size(), 42u);
    // Total samples: the low 36 bits of stream-info bytes 13..17 (file offsets 21..25).
    const uint64_t total = (uint64_t{b[21] & 0x0Fu} << 32) | (uint64_t{b[22]} << 24) | (uint64_t{b[23]} << 16) |
                           (uint64_t{b[24]} << 8) | b[25];
    EXPECT_EQ(total, c.estimate) << "Size " << c.announced;
  }
}

TEST(FLACOut, EightBitSilenceIsEncodedAsZero) {
  const std::string dir = FreshTestDir("silence8_out");
  const PcmFormat format{1, 8, 8000};
  // 128 is the midpoint of unsigned 8-bit samples: 4000 mono frames of silence.
  MemoryPcmInput input(format, std::vector<uint8_t>(4000, 128));
  TFLACOut out;
  out.SetInput(&input);
  out.SetFileName(dir + "/s.flac");
  ASSERT_FALSE(RunToEnd(out).threadException);
  int status = -1;
  // Decoding to signed raw means silence must come back as 0 in every byte.
  RunCommand("flac -d -s -f --force-raw-format --endian=little --sign=signed -o " +
                 ShellQuote(dir + "/s.raw") + " " + ShellQuote(dir + "/s.flac"),
             &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadFileBytes(dir + "/s.raw"), std::vector<uint8_t>(4000, 0));
}

TEST(FLACOut, AnExistingTargetIsReplaced) {
  const std::string dir = FreshTestDir("replace");
  const std::string path = dir + "/t.flac";
  // 300000 bytes of 0xEE is far more than 2000 stereo 16-bit frames (8000 raw bytes) encode to. A
  // smaller file afterwards shows the old content was cut off, not overwritten in place.
  WriteFileBytes(path, std::vector<uint8_t>(300000, 0xEE));
  const PcmFormat format{2, 16, 44100};
  const auto pcm = MakePcm(format, 2000);
  MemoryPcmInput input(format, pcm);
  TFLACOut out;
  out.SetInput(&input);
  out.SetFileName(path);
  ASSERT_FALSE(RunToEnd(out).threadException);
  EXPECT_LT(std::filesystem::file_size(path), 300000u);
  const auto decoded = DecodeWithFlacTool(path);
  EXPECT_TRUE(decoded.has_value() && *decoded == pcm);
}

// A target that takes only so many bytes.
class ShortStream : public TMemoryStream {
 public:
  // room is the total number of bytes the stream may ever hold.
  explicit ShortStream(int64_t room) : FRoom(room) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    // Size() is what is already stored, so each write is cut to the space left. Once the stream is
    // full, every write returns 0.
    const int64_t n = std::min(Count, FRoom - Size());
    return n <= 0 ? 0 : TMemoryStream::Write(Buffer, n);
  }

 private:
  int64_t FRoom;
};

TEST(FLACOut, FailuresAreReportedAndLeaveNoTargetBehind) {
  const std::string dir = FreshTestDir("failures");
  // How long the complete stream of the fixture is, so a target can run out of room just
  // before its end (the last frames are written while the stream is completed).
  const PcmFormat stereo{2, 16, 44100};
  const auto stereoPcm = MakePcm(stereo, 40000);
  int64_t complete = 0;
  {
    MemoryPcmInput input(stereo, stereoPcm);
    TMemoryStream target;
    TFLACOut out;
    out.SetInput(&input);
    out.SetStream(&target);
    ASSERT_FALSE(RunToEnd(out).threadException);
    // The full stream size for these settings, used by the case that runs out of room 10 bytes
    // before the end.
    complete = target.Size();
  }
  struct Case {
    const char* name;
    PcmFormat format;
    bool named;
    uint16_t blockSize;
    int64_t room;  // bytes the target takes; 0 for a file target
    const char* message;
    bool fileLeft;
  };
  // Nine channels is above FLAC's limit of eight. Ten bytes cannot hold the 42-byte marker and
  // stream info. 20000 bytes run out partway through the audio. No case may leave a file behind.
  const Case cases[] = {
      {"no_target_name", {2, 16, 44100}, false, 4608, 0, "File name is not assigned.", false},
      {"twelve_bit_input", {1, 12, 44100}, true, 4608, 0, "Failed to initialize FLAC encoder.", false},
      {"block_size_too_small", {2, 16, 44100}, true, 8, 0, "Failed to initialize FLAC encoder.", false},
      {"nine_channels", {9, 16, 44100}, true, 4608, 0, "Failed to initialize FLAC encoder.", false},
      {"target_full_at_start", {2, 16, 44100}, true, 4608, 10, "Failed to initialize FLAC encoder.", false},
      {"target_full_while_encoding", {2, 16, 44100}, true, 4608, 20000, "Failed to encode data.", false},
      {"target_full_at_the_end", {2, 16, 44100}, true, 4608, complete - 10, "Failed to encode data.", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name + ".flac";
    // The other formats get 40000 frames of 0x11 bytes, sized channels × whole bytes per sample;
    // 12-bit samples take 2 bytes each.
    const std::vector<uint8_t> pcm = c.format.bits == 16 && c.format.channels == 2
                                         ? stereoPcm
                                         : std::vector<uint8_t>(static_cast<size_t>(40000) * c.format.channels *
                                                                    ((c.format.bits + 7) / 8),
                                                                0x11);
    MemoryPcmInput input(c.format, pcm);
    TFLACOut out;
    out.SetInput(&input);
    if (c.named) out.SetFileName(path);
    out.SetBlockSize(c.blockSize);
    ShortStream target(c.room);
    // With room 0 the target is the named file, or none at all, and ShortStream goes unused.
    if (c.room > 0) out.SetStream(&target);
    const RunOutcome run = RunToEnd(out);
    // The run still finishes; the failure shows up as threadException carrying exactly the
    // expected message.
    EXPECT_TRUE(run.done) << c.name;
    EXPECT_TRUE(run.threadException) << c.name;
    EXPECT_EQ(run.message, c.message) << c.name;
    EXPECT_EQ(input.inits, input.flushes) << c.name << ": the input is flushed whenever it started";
    // path is also checked in the in-memory cases, where nothing should ever create it.
    EXPECT_EQ(std::filesystem::exists(path), c.fileLeft) << c.name;
  }
}

// ---- through the pipeline ------------------------------------------------------------------

TEST(FLACOut, ConvertsAFlacFileKeepingSamplesAndComments) {
  const std::string dir = FreshTestDir("flac_to_flac");
  const PcmFormat format{2, 24, 48000};
  const auto pcm = MakePcm(format, 30000, 5);
  // --no-utf8-convert makes flac store the -T values exactly as given.
  ASSERT_TRUE(EncodeWithFlacTool(pcm, format, dir + "/src.flac",
                                 "--no-utf8-convert -T 'TITLE=Песня' -T 'ARTIST=Band' -T 'TRACKNUMBER=4'"));
  const auto sourceBefore = ReadFileBytes(dir + "/src.flac");
  TFLACIn in;
  in.SetFileName(dir + "/src.flac");
  TFLACOut out;
  out.SetInput(&in);
  out.SetCompressionLevel(5);
  // The source's comments become the tags. In dst they come out with lower-case keys in field
  // order, although flac wrote them upper-case.
  out.SetTags(in.VorbisComments());
  out.SetFileName(dir + "/dst.flac");
  const RunOutcome run = RunToEnd(out);
  ASSERT_TRUE(run.done);
  EXPECT_FALSE(run.threadException) << run.message;
  const auto decoded = DecodeWithFlacTool(dir + "/dst.flac");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(*decoded == pcm);
  EXPECT_EQ(FlacComments(ReadFileBytes(dir + "/dst.flac")),
            (std::vector<std::string>{"title=Песня", "artist=Band", "tracknumber=4"}));
  EXPECT_EQ(ReadFileBytes(dir + "/src.flac"), sourceBefore) << "the source is never touched";
}

}  // namespace
}  // namespace zelvo::testing
