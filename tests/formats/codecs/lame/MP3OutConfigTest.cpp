// What TMP3Out hands the encoder (the whole 331-byte record, compared byte for byte) and the
// ID3v1 block it builds, for the property combinations that change them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "AnsiCodePage.h"
#include "Au_LAME.h"

namespace zelvo::testing {
namespace {

using lame::BE_CONFIG;

TEST(MP3OutProperties, ConstructorDefaults) {
  TMP3Out out;
  EXPECT_EQ(out.BitRate(), TMP3BitRate::mbr128);
  EXPECT_EQ(out.Mode(), TMP3Mode::mmStereo);
  EXPECT_EQ(out.CRC(), 0);
  EXPECT_EQ(out.Copyright(), 0);
  EXPECT_EQ(out.Original(), -1);
  EXPECT_EQ(out.EnableVBR(), 0);
  EXPECT_EQ(out.VBRQuality(), TMP3Quality::mp3ql0);
  EXPECT_EQ(out.AverageBitrate(), TMP3BitRate::mbrAuto);
  EXPECT_EQ(out.MaximumBitrate(), TMP3BitRate::mbrAuto);
  EXPECT_FALSE(out.EnableBitReservoir());
  EXPECT_FALSE(out.StrictISO());
  EXPECT_EQ(out.ShareMode(), 0);
}

TEST(MP3OutProperties, BitRateTable) {
  // Index i holds the kbit/s expected for ordinal i, so ordinal 9 gives 128 and ordinal 15 gives
  // 320.
  const uint32_t kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(MP3BitRateKbps(static_cast<TMP3BitRate>(i)), kbps[i]) << "ordinal " << i;
  // Ordinals past the table, such as 16 or 200, fall back to 128 kbit/s rather than reading out of
  // range.
  EXPECT_EQ(MP3BitRateKbps(static_cast<TMP3BitRate>(16)), 128u);
  EXPECT_EQ(MP3BitRateKbps(static_cast<TMP3BitRate>(200)), 128u);
}

// The record for a stereo 44.1 kHz input with the constructor's values.
BE_CONFIG DefaultRecord(uint32_t rate = 44100) {
  BE_CONFIG c;
  // Zeroing first gives padding and every unset field a known value, so the memcmp in the record
  // test can compare the whole record.
  std::memset(&c, 0, sizeof c);
  c.dwConfig = 256;
  c.dwStructVersion = 1;
  c.dwStructSize = 331;
  c.dwSampleRate1 = rate;
  c.nMode = 0;
  c.dwBitrate = 128;
  // Original defaults to -1, so the record carries the set flag.
  c.bOriginal1 = -1;
  c.nVbrMethod = 2;
  // The bit reservoir starts disabled, so its "no reservoir" flag is set; the reservoir case
  // clears it to 0.
  c.bNoRes = -1;
  // CBR files too get the Xing/Info frame with the encoder delay and padding (gapless).
  c.bWriteVBRHeader = -1;
  return c;
}

// set adjusts a fresh component; expect turns DefaultRecord into what MakeConfig should return for
// rate and channels.
struct ConfigCase {
  const char* name;
  uint32_t rate, channels;
  std::function<void(TMP3Out&)> set;
  std::function<void(BE_CONFIG&)> expect;  // changes from DefaultRecord
};

TEST(MP3OutConfig, RecordFollowsTheProperties) {
  const ConfigCase cases[] = {
      {"defaults", 44100, 2, [](TMP3Out&) {}, [](BE_CONFIG&) {}},
      {"rate passes through", 22050, 2, [](TMP3Out&) {}, [](BE_CONFIG& c) { c.dwSampleRate1 = 22050; }},
      {"mono input forces mode 3", 44100, 1, [](TMP3Out& o) { o.SetMode(TMP3Mode::mmJointStereo); },
       [](BE_CONFIG& c) { c.nMode = 3; }},
      {"joint stereo", 44100, 2, [](TMP3Out& o) { o.SetMode(TMP3Mode::mmJointStereo); },
       [](BE_CONFIG& c) { c.nMode = 1; }},
      {"dual is sent as stereo", 44100, 2, [](TMP3Out& o) { o.SetMode(TMP3Mode::mmDual); },
       [](BE_CONFIG& c) { c.nMode = 0; }},
      {"mono mode of a stereo input", 44100, 2, [](TMP3Out& o) { o.SetMode(TMP3Mode::mmMono); },
       [](BE_CONFIG& c) { c.nMode = 3; }},
      {"automatic bitrate sends 0", 44100, 2, [](TMP3Out& o) { o.SetBitRate(TMP3BitRate::mbrAuto); },
       [](BE_CONFIG& c) { c.dwBitrate = 0; }},
      {"bitrate and maximum", 44100, 2,
       [](TMP3Out& o) {
         o.SetBitRate(TMP3BitRate::mbr320);
         o.SetMaximumBitrate(TMP3BitRate::mbr256);
       },
       [](BE_CONFIG& c) {
         c.dwBitrate = 320;
         c.dwMaxBitrate = 256;
       }},
      {"average bitrate selects ABR in bits per second", 44100, 2,
       [](TMP3Out& o) { o.SetAverageBitrate(TMP3BitRate::mbr192); },
       [](BE_CONFIG& c) {
         // The average-bitrate method replaces the default 2, and the rate goes in bits per
         // second: 192 kbit/s becomes 192000.
         c.nVbrMethod = 4;
         c.dwVbrAbr_bps = 192000;
       }},
      {"VBR sets its flag and the quality", 44100, 2,
       [](TMP3Out& o) {
         o.SetEnableVBR(-1);
         o.SetVBRQuality(TMP3Quality::mp3ql7);
       },
       [](BE_CONFIG& c) {
         c.bEnableVBR = -1;
         c.nVBRQuality = 7;
       }},
      {"VBR quality without VBR is 0", 44100, 2, [](TMP3Out& o) { o.SetVBRQuality(TMP3Quality::mp3ql9); },
       [](BE_CONFIG&) {}},
      {"bit reservoir on", 44100, 2, [](TMP3Out& o) { o.SetEnableBitReservoir(true); },
       [](BE_CONFIG& c) { c.bNoRes = 0; }},
      {"strict ISO", 44100, 2, [](TMP3Out& o) { o.SetStrictISO(true); },
       [](BE_CONFIG& c) { c.bStrictIso = -1; }},
      {"CRC and original as stored, copyright never passed", 44100, 2,
       [](TMP3Out& o) {
         o.SetCRC(-1);
         o.SetOriginal(0);
         o.SetCopyright(-1);
       },
       [](BE_CONFIG& c) {
         c.bCRC1 = -1;
         c.bOriginal1 = 0;
       }},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new component so settings from earlier cases cannot leak into later ones.
    TMP3Out out;
    c.set(out);
    BE_CONFIG expected = DefaultRecord();
    c.expect(expected);
    const BE_CONFIG actual = out.MakeConfig(c.rate, c.channels);
    // These field checks name the likeliest differences; the memcmp after them catches any other
    // byte, padding included.
    EXPECT_EQ(actual.nMode, expected.nMode);
    EXPECT_EQ(actual.dwBitrate, expected.dwBitrate);
    EXPECT_EQ(actual.nVbrMethod, expected.nVbrMethod);
    EXPECT_EQ(actual.dwVbrAbr_bps, expected.dwVbrAbr_bps);
    EXPECT_EQ(actual.bNoRes, expected.bNoRes);
    EXPECT_EQ(std::memcmp(&actual, &expected, sizeof expected), 0) << "another byte differs";
  }
}

TEST(MP3OutId3v1, EmptyTagsGiveTagAndNoGenre) {
  TId3v1Tags tags;
  const std::vector<uint8_t> block = BuildId3v1Block(tags);
  ASSERT_EQ(block.size(), 128u);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 3), "TAG");
  // ASSERT stops at the first nonzero byte instead of reporting up to 124 failures.
  for (size_t i = 3; i < 127; ++i) ASSERT_EQ(block[i], 0) << "offset " << i;
  // 0 would read as "Blues"; 255 is "no genre".
  EXPECT_EQ(block[127], 255);
}

TEST(MP3OutId3v1, FieldsSitAtTheirOffsetsAndAreCut) {
  TId3v1Tags tags;
  tags.SetTitle("A title that is much longer than thirty bytes");
  tags.SetArtist("Artist");
  tags.SetAlbum("Album");
  tags.SetYear(2011);
  tags.SetComment("Comment");
  tags.SetGenreId(17);
  tags.SetTrack(5);
  const std::vector<uint8_t> b = BuildId3v1Block(tags);
  auto field = [&b](size_t at, size_t n) { return std::string(b.begin() + at, b.begin() + at + n); };
  // The title is cut to its first 30 bytes, with no terminator kept.
  EXPECT_EQ(field(3, 30), "A title that is much longer th");
  // Shorter fields are padded with zeros: 6 bytes of "Artist" plus 24 zeros fill the 30.
  EXPECT_EQ(field(33, 30), std::string("Artist") + std::string(24, '\0'));
  EXPECT_EQ(field(63, 30), std::string("Album") + std::string(25, '\0'));
  EXPECT_EQ(field(93, 4), "2011");
  // ID3v1.1: the comment gives its last two bytes to a zero and the track number.
  EXPECT_EQ(field(97, 28), std::string("Comment") + std::string(21, '\0'));
  EXPECT_EQ(b[125], 0);
  EXPECT_EQ(b[126], 5);
  // Genre id 17 is set on the tags, yet byte 127 stays 255.
  EXPECT_EQ(b[127], 255) << "the genre of the ID3v1 set is not written";
}

TEST(MP3OutId3v1, WithoutATrackTheCommentHasAllThirtyBytes) {
  TId3v1Tags tags;
  tags.SetComment(std::string(30, 'c'));
  const std::vector<uint8_t> b = BuildId3v1Block(tags);
  // With no track, bytes 97 to 126 all hold comment text.
  EXPECT_EQ(std::string(b.begin() + 97, b.begin() + 127), std::string(30, 'c'));
  tags.SetTrack(7);
  const std::vector<uint8_t> withTrack = BuildId3v1Block(tags);
  // Once track 7 is set, the same 30-byte comment is cut to 28 bytes, then a zero and the track
  // follow.
  EXPECT_EQ(std::string(withTrack.begin() + 97, withTrack.begin() + 125), std::string(28, 'c'));
  EXPECT_EQ(withTrack[125], 0);
  EXPECT_EQ(withTrack[126], 7);
}

TEST(MP3OutId3v1, YearOnlyWithFourDigits) {
  const struct {
    uint16_t year;
    std::string text;
  } cases[] = {{0, std::string(4, '\0')}, {999, std::string(4, '\0')}, {1999, "1999"},
               {12345, std::string(4, '\0')}};
  for (const auto& c : cases) {
    TId3v1Tags tags;
    tags.SetYear(c.year);
    const std::vector<uint8_t> b = BuildId3v1Block(tags);
    EXPECT_EQ(std::string(b.begin() + 93, b.begin() + 97), c.text) << c.year;
  }
}

TEST(MP3OutId3v1, MultibyteTextIsNotCutInsideACharacter) {
  // A single-byte code page has no multibyte characters to split, so the case has nothing to
  // check.
  if (AnsiCodePageIsSingleByte()) GTEST_SKIP() << "the code page is " << AnsiCodePageName();
  TId3v1Tags tags;
  std::string title = "a";
  // "a" plus 20 two-byte characters makes 41 bytes; cutting at 30 would leave the 15th character's
  // first byte alone.
  for (int i = 0; i < 20; ++i) title += "\xD0\x96";  // Ж in UTF-8
  tags.SetTitle(title);
  const std::vector<uint8_t> b = BuildId3v1Block(tags);
  // So only 29 bytes are kept: "a" and 14 whole characters, and the field's 30th byte, offset 32,
  // stays zero.
  EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 32), title.substr(0, 29));
  EXPECT_EQ(b[32], 0);
}

}  // namespace
}  // namespace zelvo::testing
