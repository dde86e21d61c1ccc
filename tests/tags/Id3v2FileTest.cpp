// The ID3v2 tag: header check, frame walk, and inserting a tag in front of a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Au_Tags.h"
#include "TagTestSupport.h"

namespace zelvo {
namespace {

using namespace zelvo::test;

// The comma expression calls setenv during static initialisation, so ZELVO_ANSI_CODEPAGE is
// already "UTF-8" before any test in this binary runs, and the third argument overwrites any value
// inherited from the environment; the flag itself is never read.
const bool kUtf8Page = (setenv("ZELVO_ANSI_CODEPAGE", "UTF-8", 1), true);

// Each test gets a fresh fixture, so every test works on its own temporary directory and its own
// f.mp3 in it.
class Id3v2File : public ::testing::Test {
 protected:
  TempDir dir{"id3v2"};
  // Initialised from dir, which works only because dir is declared first; members are constructed
  // in declaration order.
  std::string path = dir.Path("f.mp3");

  // Reads the tag of a file holding bytes; returns the read's result.
  bool ReadTag(const Bytes& bytes, TId3v2Tags& tags, off_t* positionAfter = nullptr) {
    // Replaces the whole file, so no tag or audio from an earlier call in the same test survives.
    WriteFileBytes(path, bytes);
    Fd fd(path, O_RDONLY);
    const bool ok = tags.ReadFromFile(fd.get());
    // The handle's offset after the read shows where the reader thinks the tag ends; it is
    // captured before fd closes.
    if (positionAfter) *positionAfter = fd.Tell();
    return ok;
  }
  bool WriteTag(const TId3v2Tags& tags, bool unicode) {
    // Opens with O_RDWR and no O_CREAT, so every caller writes the file first with WriteFileBytes.
    Fd fd(path, O_RDWR);
    return tags.WriteToFile(fd.get(), unicode);
  }
};

struct HeaderCase {
  const char* name;
  Bytes header;
  bool valid;
};

class Id3v2Header_ : public Id3v2File, public ::testing::WithParamInterface<HeaderCase> {};

// Five pattern bytes come before the header, so the header is only reachable once the handle is
// moved to offset 5, and the test also checks that Presents puts the handle back where it found
// it.
TEST_P(Id3v2Header_, ValidityDecidesPresenceAtTheCurrentPosition) {
  // Five bytes of something else first: the header is looked for where the handle points.
  WriteFileBytes(path, Concat({Pattern(5), GetParam().header, Bytes(64, 0xFF)}));
  Fd fd(path, O_RDONLY);
  // With the handle at 0 the header lies five bytes ahead, so it must not be found whatever the
  // case.
  EXPECT_FALSE(TId3v2Tags::Presents(fd.get()));
  ::lseek(fd.get(), 5, SEEK_SET);
  EXPECT_EQ(TId3v2Tags::Presents(fd.get()), GetParam().valid);
  // The handle is back at 5 for valid and invalid headers alike.
  EXPECT_EQ(fd.Tell(), 5);
}

// Takes the header by value and changes one byte of the copy, so a case can corrupt a single field
// of an otherwise valid header.
Bytes WithByte(Bytes b, size_t at, unsigned char v) {
  b[at] = v;
  return b;
}

// Header bytes are "ID3", version, revision, flags and four size bytes, and the cases probe each
// of them. Flag 0x10 is accepted only with version 4, 0x40 with version 2, and low flags such as
// 0x08 or 0x20 are refused. Version 5 and revision 255 are refused while revision 254 passes. Byte
// 8 is a size byte and is refused with its top bit set, a lower-case 'i' is refused, and a header
// cut to nine bytes is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Id3v2Header_,
    ::testing::Values(HeaderCase{"V3Plain", Id3v2Header(3, 0, 0, 10), true},
                      HeaderCase{"V3Unsynchronised", Id3v2Header(3, 0, 0x80, 10), true},
                      HeaderCase{"V3FooterFlag", Id3v2Header(3, 0, 0x10, 10), false},
                      HeaderCase{"V4FooterFlag", Id3v2Header(4, 0, 0x10, 10), true},
                      HeaderCase{"V4LowFlag", Id3v2Header(4, 0, 0x08, 10), false},
                      HeaderCase{"V2Compression", Id3v2Header(2, 0, 0x40, 10), true},
                      HeaderCase{"V2LowFlag", Id3v2Header(2, 0, 0x20, 10), false},
                      HeaderCase{"Version5", Id3v2Header(5, 0, 0, 10), false},
                      HeaderCase{"Revision254", Id3v2Header(4, 254, 0, 10), true},
                      HeaderCase{"Revision255", Id3v2Header(4, 255, 0, 10), false},
                      HeaderCase{"SizeByteNotSynchsafe", WithByte(Id3v2Header(4, 0, 0, 10), 8, 0x80), false},
                      HeaderCase{"LowerCaseMarker", WithByte(Id3v2Header(4, 0, 0, 10), 0, 'i'), false},
                      HeaderCase{"NineBytes", Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Presents, ReadFromFile and WriteToFile all return false for descriptor -1.
TEST_F(Id3v2File, InvalidHandleIsRefused) {
  TId3v2Tags tags;
  EXPECT_FALSE(TId3v2Tags::Presents(-1));
  EXPECT_FALSE(tags.ReadFromFile(-1));
  EXPECT_FALSE(tags.WriteToFile(-1, true));
}

// The header sets flag 0x10 on a version 4 tag, so a 10-byte footer ("3DI" and seven more bytes)
// follows the body, and the read must step over it as well.
TEST_F(Id3v2File, ReadLeavesTheHandleAfterTheTagIncludingTheFooter) {
  const Bytes frames = Frame34("TIT2", Concat({{0}, Text("T")}));
  const Bytes body = Concat({frames, Bytes(20, 0)});
  TId3v2Tags tags;
  off_t after = 0;
  ASSERT_TRUE(ReadTag(Concat({Id3v2Header(4, 0, 0x10, static_cast<uint32_t>(body.size())), body, Text("3DI"),
                              Bytes(7, 0), Pattern(100)}),
                      tags, &after));
  // The 12-byte TIT2 frame plus 20 bytes of padding give a 32-byte body, so the handle is expected
  // at 10 + 32 + 10 = 52, before the 100 trailing pattern bytes.
  EXPECT_EQ(after, static_cast<off_t>(10 + body.size() + 10));
  EXPECT_EQ(tags.Title(), u"T");
  // New() is true for this version 4 tag and false for the version 2 tag read below.
  EXPECT_TRUE(tags.New());
}

// Version 3 with flag 0x10 is an invalid header, so the read fails and the title set beforehand
// must be gone.
TEST_F(Id3v2File, InvalidHeaderFailsAndClears) {
  TId3v2Tags tags;
  tags.SetTitle(u"old");
  EXPECT_FALSE(ReadTag(Concat({Id3v2Header(3, 0, 0x10, 10), Bytes(20, 0)}), tags));
  EXPECT_TRUE(tags.Empty());
}

// Version 2 frames have three-character ids and six-byte headers. The third frame, written with a
// four-character id, is expected to contribute nothing.
TEST_F(Id3v2File, Version2TagUsesTheShortIds) {
  const Bytes frames = Concat({Frame2("TT2", Concat({{0}, Text("Short title")})), Frame2("TP1", Concat({{0}, Text("Band")})),
                               Frame2("TIT2", Concat({{0}, Text("ignored")}))});  // read as "TIT" + size bytes
  TId3v2Tags tags;
  // The declared size covers the frames and 10 trailing zero bytes, which the walk meets as
  // padding.
  ASSERT_TRUE(ReadTag(Concat({Id3v2Header(2, 0, 0, static_cast<uint32_t>(frames.size() + 10)), frames, Bytes(10, 0)}), tags));
  EXPECT_FALSE(tags.New());
  EXPECT_EQ(tags.Title(), u"Short title");
  EXPECT_EQ(tags.Artist(), u"Band");
  // Title() finds the value from TT2, but the version 4 key "TIT2" stays empty, so version 2
  // values are kept under the short ids.
  EXPECT_EQ(tags.GetAsWideString("TIT2"), u"");
}

struct TextCase {
  const char* name;
  Bytes data;  // the frame data, encoding byte first
  TTagValueKind kind;
  std::u16string text;
};

class Id3v2Text : public Id3v2File, public ::testing::WithParamInterface<TextCase> {};

// Only the encoding byte and the text change between cases, and the case fixes both the value kind
// and the decoded text.
TEST_P(Id3v2Text, DecodesByEncodingByte) {
  const TextCase& c = GetParam();
  const Bytes frame = Frame34("TIT2", c.data);
  TId3v2Tags tags;
  ASSERT_TRUE(ReadTag(Concat({Id3v2Header(3, 0, 0, static_cast<uint32_t>(frame.size())), frame}), tags));
  EXPECT_EQ(tags.GetValue("TIT2").Kind(), c.kind);
  EXPECT_EQ(tags.Title(), c.text);
}

// Encoding byte 0 is read as Latin-1 (0xE9 gives é), 1 as UTF-16 with an optional BOM
// (little-endian without one), and 3 as UTF-8. Byte 2 without a BOM and the unknown byte 9 leave
// the value Empty. Text ends at the first zero unit. In the odd-length case the final lone byte
// 0x42 still gives 'B'. The big-endian case decodes 04 1F as П and 00 41 as A.
INSTANTIATE_TEST_SUITE_P(
    Cases, Id3v2Text,
    ::testing::Values(
        TextCase{"Latin1Ascii", Concat({{0}, Text("Hello")}), TTagValueKind::AnsiText, u"Hello"},
        TextCase{"Latin1Accented", Bytes{0, 'C', 'a', 'f', 0xE9}, TTagValueKind::AnsiText, u"Café"},
        TextCase{"Latin1StopsAtZero", Bytes{0, 'A', 0, 'B'}, TTagValueKind::AnsiText, u"A"},
        TextCase{"Utf16LittleEndianBom", Bytes{1, 0xFF, 0xFE, 0x41, 0x00}, TTagValueKind::WideText, u"A"},
        TextCase{"Utf16BigEndianBom", Bytes{1, 0xFE, 0xFF, 0x04, 0x1F, 0x00, 0x41}, TTagValueKind::WideText, u"ПA"},
        TextCase{"Utf16WithoutBom", Bytes{1, 0x41, 0x00, 0x42, 0x00}, TTagValueKind::WideText, u"AB"},
        TextCase{"Utf16StopsAtZero", Bytes{1, 0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, TTagValueKind::WideText, u"A"},
        TextCase{"Utf16OddLength", Bytes{1, 0xFF, 0xFE, 0x41, 0x00, 0x42}, TTagValueKind::WideText, u"AB"},
        TextCase{"Utf8Cyrillic", Concat({{3}, Text("Привет")}), TTagValueKind::WideText, u"Привет"},
        TextCase{"Utf16BigEndianWithoutBomSkipped", Bytes{2, 0x00, 0x41}, TTagValueKind::Empty, u""},
        TextCase{"UnknownEncodingSkipped", Bytes{9, 'x'}, TTagValueKind::Empty, u""},
        TextCase{"EncodingByteOnly", Bytes{0}, TTagValueKind::AnsiText, u""}),
    [](const auto& info) { return std::string(info.param.name); });

struct WalkCase {
  const char* name;
  Bytes body;             // after the header
  // Lets a case declare a tag size that differs from the bytes that actually follow the header.
  uint32_t declaredSize;  // 0: the body's size
  std::u16string title, artist;
};

class Id3v2Walk : public Id3v2File, public ::testing::WithParamInterface<WalkCase> {};

// Each case expects the handle at 10 + declared size, wherever the frame walk stopped.
TEST_P(Id3v2Walk, KeepsWhatItReadAndEndsAfterTheTag) {
  const WalkCase& c = GetParam();
  const uint32_t size = c.declaredSize ? c.declaredSize : static_cast<uint32_t>(c.body.size());
  TId3v2Tags tags;
  off_t after = 0;
  ASSERT_TRUE(ReadTag(Concat({Id3v2Header(3, 0, 0, size), c.body}), tags, &after));
  EXPECT_EQ(tags.Title(), c.title);
  EXPECT_EQ(tags.Artist(), c.artist);
  EXPECT_EQ(after, static_cast<off_t>(10 + size));
}

// Each of these frames is 12 bytes: a 10-byte frame header, the encoding byte and one character.
const Bytes kTitle = Frame34("TIT2", Concat({{0}, Text("T")}));
const Bytes kArtist = Frame34("TPE1", Concat({{0}, Text("A")}));

// Overwrites the four size bytes with a plain big-endian number, most significant byte first (1000
// gives 00 00 03 E8), so a case can declare a size unrelated to the data.
Bytes SizedFrame(const std::string& id, uint32_t size, const Bytes& data) {
  Bytes f = Frame34(id, data);
  for (int i = 0; i < 4; ++i) f[4 + static_cast<size_t>(i)] = static_cast<unsigned char>(size >> (24 - 8 * i));
  return f;
}

// A zero byte where an id should start ends the walk, and so does a lower-case id. A frame of size
// 1000 in a tag declared as 30 bytes is dropped, and the handle ends at 40 rather than after the
// 2000 trailing bytes. A size of 0xFFFFFFFF is dropped as well. A zero-size frame is stepped over.
// TXXX and COMM are skipped. A second TIT2 replaces the first. Four id bytes with no room for the
// rest of the frame header are ignored. If the declared size runs past the end of the file,
// nothing is kept, though the read still succeeds and the handle goes to 510.
INSTANTIATE_TEST_SUITE_P(
    Cases, Id3v2Walk,
    ::testing::Values(
        WalkCase{"TwoFramesAndPadding", Concat({kTitle, kArtist, Bytes(30, 0)}), 0, u"T", u"A"},
        WalkCase{"PaddingEndsTheWalk", Concat({kTitle, Bytes(4, 0), kArtist}), 0, u"T", u""},
        WalkCase{"LowerCaseIdEndsTheWalk", Concat({kTitle, Frame34("tPE1", Concat({{0}, Text("A")})), kArtist}), 0, u"T", u""},
        WalkCase{"FrameBeyondTheTag", Concat({kTitle, SizedFrame("TPE1", 1000, Concat({{0}, Text("A")})), Bytes(2000, 0)}), 30,
                 u"T", u""},
        WalkCase{"HugeFrameSize", Concat({kTitle, SizedFrame("TPE1", 0xFFFFFFFFu, Concat({{0}, Text("A")}))}), 0, u"T", u""},
        WalkCase{"EmptyFrameIsStepped", Concat({Frame34("TALB", {}), kTitle}), 0, u"T", u""},
        WalkCase{"UnknownAndCommentFramesSkipped",
                 Concat({Frame34("TXXX", Concat({{0}, Text("x")})), Frame34("COMM", Concat({{0}, Text("eng")})), kArtist}), 0,
                 u"", u"A"},
        WalkCase{"LaterFrameReplaces", Concat({kTitle, Frame34("TIT2", Concat({{0}, Text("Second")}))}), 0, u"Second", u""},
        WalkCase{"FrameHeaderCutByTheTagEnd", Concat({kTitle, Text("TPE1")}), 0, u"T", u""},
        WalkCase{"TagLongerThanTheFile", Concat({kTitle}), 500, u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// The 300-character title plus its encoding byte gives 301 data bytes, more than one 7-bit size
// byte can hold.
TEST_F(Id3v2File, Version4FrameSizesAreSynchsafe) {
  const std::string longTitle(300, 't');
  Bytes frame = Frame34("TIT2", Concat({{0}, Text(longTitle)}));
  const uint32_t n = 301;  // synchsafe: 00 00 02 2D
  // Splits 301 into 7-bit groups: 301 >> 7 = 2 and 301 & 0x7F = 45 (0x2D).
  frame[4] = 0, frame[5] = 0, frame[6] = static_cast<unsigned char>(n >> 7), frame[7] = n & 0x7F;
  const Bytes body = Concat({frame, kArtist});
  TId3v2Tags tags;
  ASSERT_TRUE(ReadTag(Concat({Id3v2Header(4, 0, 0, static_cast<uint32_t>(body.size())), body}), tags));
  EXPECT_EQ(tags.Title(), Latin1ToUtf16(longTitle));
  EXPECT_EQ(tags.Artist(), u"A");
}

// Read as synchsafe, the size would be 172, which ends the frame inside the run of 't' bytes. The
// walk would then meet a lower-case id and stop, so finding the artist proves that the plain size
// was used.
TEST_F(Id3v2File, Version4PlainFrameSizesFromOtherWritersAreRecognised) {
  // Size 300 written as a plain number: 00 00 01 2C, which as synchsafe would be 172.
  const std::string longTitle(299, 't');
  const Bytes body = Concat({Frame34("TIT2", Concat({{0}, Text(longTitle)})), kArtist, Bytes(8, 0)});
  TId3v2Tags tags;
  ASSERT_TRUE(ReadTag(Concat({Id3v2Header(4, 0, 0, static_cast<uint32_t>(body.size())), body}), tags));
  EXPECT_EQ(tags.Title(), Latin1ToUtf16(longTitle));
  EXPECT_EQ(tags.Artist(), u"A");
}

TEST_F(Id3v2File, LinkFrameTakesTheUrlAfterTheDescription) {
  // A WXXX frame holds an encoding byte, a description, a zero and then the URL.
  const Bytes proper = Frame34("WXXX", Concat({{0}, Text("desc"), {0}, Text("http://a.example/")}));
  TId3v2Tags tags;
  ASSERT_TRUE(ReadTag(Concat({Id3v2Header(3, 0, 0, static_cast<uint32_t>(proper.size())), proper}), tags));
  EXPECT_EQ(tags.Link(), u"http://a.example/");
  // A frame holding the link alone, where the description goes, still gives the link.
  const Bytes bare = Frame34("WXXX", Concat({{0}, Text("http://b.example/")}));
  // The same tags object is reused, so the second link must replace the first one.
  ASSERT_TRUE(ReadTag(Concat({Id3v2Header(3, 0, 0, static_cast<uint32_t>(bare.size())), bare}), tags));
  EXPECT_EQ(tags.Link(), u"http://b.example/");
}

// --- writing ---------------------------------------------------------------------------

TEST_F(Id3v2File, InsertsTheTagInFrontOfTheContents) {
  // 3000 bytes of audio stand in for an untagged file that the tag must be inserted in front of.
  const Bytes audio = Pattern(3000);
  WriteFileBytes(path, audio);
  TId3v2Tags tags;
  tags.SetAlbum(u"X");
  tags.SetTitle(u"Y");
  ASSERT_TRUE(WriteTag(tags, false));
  // The two 12-byte frames make 34 bytes with the header, and 14 bytes of padding bring the tag to
  // 48, a multiple of 16, so the header declares 38. The frames come in a fixed order (TALB before
  // TIT2) whatever order the setters were called in.
  const Bytes expectedTag = Concat({Id3v2Header(4, 0, 0, 38), Frame34("TALB", {0, 'X'}), Frame34("TIT2", {0, 'Y'}), Bytes(14, 0)});
  ASSERT_EQ(expectedTag.size(), 48u);
  EXPECT_EQ(ReadFileBytes(path), Concat({expectedTag, audio}));
}

// In unicode mode the artist Ä is written as UTF-8 (C3 84) with encoding byte 3, while the track,
// set as a narrow string, keeps encoding byte 0.
TEST_F(Id3v2File, UnicodeWritesWideTextAsUtf8) {
  WriteFileBytes(path, {});
  TId3v2Tags tags;
  tags.SetArtist(u"Ä");
  tags.SetTrack("5");
  ASSERT_TRUE(WriteTag(tags, true));
  const Bytes all = ReadFileBytes(path);
  const Bytes expected = Concat({Frame34("TPE1", {3, 0xC3, 0x84}), Frame34("TRCK", {0, '5'})});
  ASSERT_GE(all.size(), 10 + expected.size());
  // Skips the 10-byte header and compares only the frames, leaving the padding out of the check.
  EXPECT_EQ(Bytes(all.begin() + 10, all.begin() + 10 + static_cast<long>(expected.size())), expected);
}

struct EncodingCase {
  const char* name;
  std::u16string artist;
  bool unicode;
  Bytes frameData;
};

class Id3v2WriteEncoding : public Id3v2File, public ::testing::WithParamInterface<EncodingCase> {};

// Each case expects the encoding byte to match the bytes that follow it.
TEST_P(Id3v2WriteEncoding, DeclaresTheEncodingOfTheBytesItWrites) {
  const EncodingCase& c = GetParam();
  WriteFileBytes(path, {});
  TId3v2Tags tags;
  tags.SetArtist(c.artist);
  ASSERT_TRUE(WriteTag(tags, c.unicode));
  const Bytes all = ReadFileBytes(path);
  const Bytes expected = Frame34("TPE1", c.frameData);
  ASSERT_GE(all.size(), 10 + expected.size());
  EXPECT_EQ(Bytes(all.begin() + 10, all.begin() + 10 + static_cast<long>(expected.size())), expected);
}

// Without unicode, text that fits Latin-1 is written with byte 0 (Ä becomes C4), and text that
// does not fit, such as Ж, is written as UTF-8 with byte 3. With unicode, even ASCII gets byte 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, Id3v2WriteEncoding,
    ::testing::Values(EncodingCase{"AsciiNotUnicode", u"Abc", false, Concat({{0}, Text("Abc")})},
                      EncodingCase{"Latin1NotUnicode", u"Ä", false, Bytes{0, 0xC4}},
                      EncodingCase{"CyrillicNotUnicode", u"Ж", false, Bytes{3, 0xD0, 0x96}},
                      EncodingCase{"CyrillicUnicode", u"Ж", true, Bytes{3, 0xD0, 0x96}},
                      EncodingCase{"AsciiUnicode", u"Abc", true, Concat({{3}, Text("Abc")})}),
    [](const auto& info) { return std::string(info.param.name); });

struct PaddingCase {
  size_t titleLength;  // 0: nothing set
  size_t tagSize;
};

class Id3v2Padding : public Id3v2File, public ::testing::WithParamInterface<PaddingCase> {};

// The tag grows to the next multiple of 16 and always gets at least one padding byte. With no
// title it is 10 + 6 = 16. With a 10-character title it is 31 + 1 = 32, with 11 characters 32 + 16
// = 48, with 26 characters 47 + 1 = 48, and with 27 characters 48 + 16 = 64.
TEST_P(Id3v2Padding, PadsToAMultipleOf16WithOneTo16Bytes) {
  const Bytes audio = Pattern(33);
  WriteFileBytes(path, audio);
  TId3v2Tags tags;
  if (GetParam().titleLength) tags.SetTitle(std::u16string(GetParam().titleLength, u't'));
  ASSERT_TRUE(WriteTag(tags, false));
  const Bytes all = ReadFileBytes(path);
  EXPECT_EQ(all.size(), GetParam().tagSize + audio.size());
  // The last 33 bytes must be the untouched audio, so the tag went in front and nothing was
  // overwritten.
  EXPECT_EQ(Bytes(all.end() - 33, all.end()), audio);
  // The header's size is the rest of the tag.
  const uint32_t body = (all[6] << 21) | (all[7] << 14) | (all[8] << 7) | all[9];
  EXPECT_EQ(body + 10, GetParam().tagSize);
}

// Header 10 + frame (10 + 1 + length): 21 + length, padded.
INSTANTIATE_TEST_SUITE_P(Cases, Id3v2Padding,
                         ::testing::Values(PaddingCase{0, 16}, PaddingCase{10, 32}, PaddingCase{11, 48},
                                           PaddingCase{12, 48}, PaddingCase{26, 48}, PaddingCase{27, 64}),
                         [](const auto& info) { return "Title" + std::to_string(info.param.titleLength); });

// Sets every field, checks both encodings, and expects each field to read back except the comment,
// which is set but expected empty.
TEST_F(Id3v2File, WrittenTagReadsBackWithEveryFieldButTheComment) {
  const Bytes audio = Pattern(5000);
  for (bool unicode : {false, true}) {
    // Rewrites the file on each pass, so the second pass does not find the first pass's tag behind
    // its own.
    WriteFileBytes(path, audio);
    TId3v2Tags tags;
    tags.SetAlbum(u"Альбом");
    tags.SetArtist(u"Ärtist");
    tags.SetGenre(u"Rock");
    // 200 ж characters take 400 bytes in UTF-8, so the frame size needs more than one 7-bit size
    // byte.
    tags.SetTitle(std::u16string(200, u'ж'));  // a frame above 127 bytes
    tags.SetTrack("3/12");
    tags.SetYear("1987");
    tags.SetComment(u"not written");
    tags.SetComposer(u"Composer");
    tags.SetEncoder(u"Encoder");
    tags.SetCopyright(u"(c)");
    tags.SetLanguage(u"rus");
    tags.SetLink(u"http://example.org/");
    ASSERT_TRUE(WriteTag(tags, unicode));

    Fd fd(path, O_RDONLY);
    TId3v2Tags back;
    ASSERT_TRUE(back.ReadFromFile(fd.get()));
    for (int f = 0; f < TId3v2Tags::FieldCount; ++f) {
      // The true argument selects the four-character ids, which are the keys a version 4 tag is
      // stored under.
      const char* key = TId3v2Tags::FieldId(static_cast<TId3v2Tags::TId3v2Field>(f), true);
      const bool comment = std::strcmp(key, "COMM") == 0;
      EXPECT_EQ(back.GetAsWideString(key), comment ? u"" : tags.GetAsWideString(key)) << key << " unicode " << unicode;
    }
    const Bytes all = ReadFileBytes(path);
    // After the read, the handle sits at the end of the tag, and everything from there on must be
    // the original audio, so the size the header declares matches the bytes that were inserted.
    EXPECT_EQ(Bytes(all.begin() + fd.Tell(), all.end()), audio);
  }
}

// The second write puts its tag in front of the first rather than replacing it.
TEST_F(Id3v2File, AnExistingTagIsKeptBehindTheNewOne) {
  WriteFileBytes(path, Pattern(100));
  TId3v2Tags first;
  first.SetTitle(u"first");
  ASSERT_TRUE(WriteTag(first, true));
  TId3v2Tags second;
  second.SetTitle(u"second");
  ASSERT_TRUE(WriteTag(second, true));
  Fd fd(path, O_RDONLY);
  TId3v2Tags back;
  ASSERT_TRUE(back.ReadFromFile(fd.get()));
  EXPECT_EQ(back.Title(), u"second");
  // The first read left the handle at the end of the outer tag, which is where the inner tag
  // starts, so a second read on the same handle finds it.
  ASSERT_TRUE(back.ReadFromFile(fd.get()));
  EXPECT_EQ(back.Title(), u"first");
}

TEST_F(Id3v2File, ValuesReadFromAVersion2TagAreWritten) {
  const Bytes frame = Frame2("TT2", Concat({{0}, Text("Old title")}));
  TId3v2Tags tags;
  ASSERT_TRUE(ReadTag(Concat({Id3v2Header(2, 0, 0, static_cast<uint32_t>(frame.size())), frame, Pattern(10)}), tags));
  ASSERT_FALSE(tags.New());
  // A fresh file, so the version 2 tag is not kept behind the new one.
  WriteFileBytes(path, Pattern(10));
  ASSERT_TRUE(WriteTag(tags, false));
  Fd fd(path, O_RDONLY);
  TId3v2Tags back;
  ASSERT_TRUE(back.ReadFromFile(fd.get()));
  // The tag is written as version 4, and the title read from TT2 comes back from the written tag.
  EXPECT_TRUE(back.New());
  EXPECT_EQ(back.Title(), u"Old title");
}

struct RefusedHandleCase {
  const char* name;
  int flags;
};

class Id3v2RefusedHandle : public Id3v2File, public ::testing::WithParamInterface<RefusedHandleCase> {};

// Each of these modes is expected to fail without changing a byte. Reads fail on an O_WRONLY
// handle, and O_APPEND sends every write to the end of the file, whereas the tag has to go in
// front and the contents behind it have to be moved.
TEST_P(Id3v2RefusedHandle, FailsAndLeavesTheFileAsItWas) {
  const Bytes audio = Pattern(1000);
  WriteFileBytes(path, audio);
  TId3v2Tags tags;
  tags.SetTitle(u"x");
  Fd fd(path, GetParam().flags);
  // The descriptor is valid, so the refusal comes from the open mode rather than from a bad
  // handle.
  ASSERT_GE(fd.get(), 0);
  EXPECT_FALSE(tags.WriteToFile(fd.get(), true));
  EXPECT_EQ(ReadFileBytes(path), audio);
}

INSTANTIATE_TEST_SUITE_P(Cases, Id3v2RefusedHandle,
                         ::testing::Values(RefusedHandleCase{"ReadOnly", O_RDONLY}, RefusedHandleCase{"WriteOnly", O_WRONLY},
                                           RefusedHandleCase{"Appending", O_RDWR | O_APPEND}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo
