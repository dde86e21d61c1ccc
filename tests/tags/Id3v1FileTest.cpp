// The 128-byte ID3v1 block: presence, reading, writing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Au_Tags.h"
#include "TagTestSupport.h"
#include "TextTrim.h"

namespace zelvo {
namespace {

using namespace zelvo::test;

// UTF-8 is chosen for the whole program, so the multibyte-cut test below sees "Ж" as two bytes.
const bool kUtf8Page = (setenv("ZELVO_ANSI_CODEPAGE", "UTF-8", 1), true);

// A block with the given fields (texts are copied as far as they fit).
Bytes Block(const std::string& title, const std::string& artist, const std::string& album, const std::string& year,
            const Bytes& comment30, unsigned char genre) {
  // Block layout: "TAG" at 0, title at 3, artist at 33, album at 63 (30 bytes each), year at 93 (4
  // bytes), comment at 97 (30 bytes), genre at 127.
  Bytes b(128, 0);
  std::memcpy(b.data(), "TAG", 3);
  // Texts longer than the field are cut; shorter ones leave the zero fill.
  auto put = [&](size_t at, size_t len, const std::string& s) { std::memcpy(b.data() + at, s.data(), std::min(len, s.size())); };
  put(3, 30, title);
  put(33, 30, artist);
  put(63, 30, album);
  put(93, 4, year);
  // An empty comment leaves all 30 bytes zero.
  if (!comment30.empty()) std::memcpy(b.data() + 97, comment30.data(), std::min<size_t>(30, comment30.size()));
  b[127] = genre;
  return b;
}

// Each test gets its own mkdtemp folder, removed afterwards. path is initialised after dir because
// it is declared after it.
class Id3v1File : public ::testing::Test {
 protected:
  TempDir dir{"id3v1"};
  std::string path = dir.Path("f.mp3");
};

struct PresenceCase {
  const char* name;
  Bytes content;
  bool present;
};

class Id3v1Presence : public Id3v1File, public ::testing::WithParamInterface<PresenceCase> {};

// Presents may only look at the last 128 bytes and must restore the file position. The start is
// clamped so the empty file seeks to 0.
TEST_P(Id3v1Presence, LooksAtTheLast128BytesAndKeepsThePosition) {
  WriteFileBytes(path, GetParam().content);
  Fd fd(path, O_RDONLY);
  const off_t start = std::min<off_t>(3, static_cast<off_t>(GetParam().content.size()));
  ::lseek(fd.get(), start, SEEK_SET);
  EXPECT_EQ(TId3v1Tags::Presents(fd.get()), GetParam().present);
  EXPECT_EQ(fd.Tell(), start);
}

// The 123-byte file ending in a tag is too short. With "TAG" at 1000 of 1129 bytes the last 128
// start at 1001, one byte late. With 138 bytes the marker at 10 is lower case, and the match is
// case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Cases, Id3v1Presence,
    ::testing::Values(PresenceCase{"EmptyFile", {}, false}, PresenceCase{"HundredBytes", Pattern(100), false},
                      PresenceCase{"ShortFileEndingInTag", Concat({Pattern(90), Text("TAG"), Bytes(30, 0)}), false},
                      PresenceCase{"BlockOnly", Block("", "", "", "", {}, 0), true},
                      PresenceCase{"AudioThenBlock", Concat({Pattern(1000), Block("t", "", "", "", {}, 0)}), true},
                      PresenceCase{"TagOneByteEarly", Concat({Pattern(1000), Text("TAG"), Bytes(126, 0)}), false},
                      PresenceCase{"LowerCaseMarker", Concat({Pattern(10), Text("tag"), Bytes(125, 0)}), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Id3v1File, InvalidHandleIsRefused) {
  TId3v1Tags tags;
  // Handle -1 is refused by all three entry points.
  EXPECT_FALSE(TId3v1Tags::Presents(-1));
  EXPECT_FALSE(tags.ReadFromFile(-1));
  EXPECT_FALSE(tags.WriteToFile(-1, false));
}

TEST_F(Id3v1File, ReadsTrimmedFieldsYearAndGenre) {
  Bytes comment(30, 0);
  std::memcpy(comment.data(), " a comment ", 11);
  // "Al\0bum" becomes a std::string through its C-string constructor, which stops at the zero, so
  // Block writes only "Al". The bytes are patched below.
  WriteFileBytes(path, Concat({Pattern(500), Block("  Title\t", "Artist", "Al\0bum", "1999", comment, 200)}));
  Bytes raw = ReadFileBytes(path);
  raw[500 + 63 + 2] = 0;  // "Al", zero, "um": the zero stays in the text
  raw[500 + 63 + 3] = 'u';
  raw[500 + 63 + 4] = 'm';
  WriteFileBytes(path, raw);
  Fd fd(path, O_RDONLY);
  TId3v1Tags tags;
  ASSERT_TRUE(tags.ReadFromFile(fd.get()));
  EXPECT_EQ(tags.Title(), "Title");
  EXPECT_EQ(tags.Artist(), "Artist");
  EXPECT_EQ(tags.Album(), std::string("Al\0um", 5));
  EXPECT_EQ(tags.Year(), 1999);
  // Leading and trailing blanks and tabs are trimmed. Comment bytes 28 and 29 are both zero, so no
  // track is read.
  EXPECT_EQ(tags.Comment(), "a comment");
  EXPECT_EQ(tags.Track(), 0);
  EXPECT_EQ(tags.GetAsInteger("genre"), 200);  // kept as stored
  // GenreId turns the stored 200 into 12, while GetAsInteger keeps 200.
  EXPECT_EQ(tags.GenreId(), 12);
  // 500 audio bytes + 128 block bytes = 628.
  EXPECT_EQ(fd.Tell(), 628);  // left at the end of the file
}

struct TrackCase {
  const char* name;
  unsigned char b125, b126;
  uint8_t track;
  size_t commentLength;
};

class Id3v1Track : public Id3v1File, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(Id3v1Track, DetectsTheTrackNumberInTheLastCommentBytes) {
  const TrackCase& c = GetParam();
  Bytes comment(30, 'c');
  // Comment bytes 28 and 29 are file bytes 125 and 126 of the block.
  comment[28] = c.b125;
  comment[29] = c.b126;
  WriteFileBytes(path, Block("", "", "", "", comment, 0));
  Fd fd(path, O_RDONLY);
  TId3v1Tags tags;
  ASSERT_TRUE(tags.ReadFromFile(fd.get()));
  EXPECT_EQ(tags.Track(), c.track);
  std::string expected(28, 'c');
  // Without a track the whole 30 bytes are the comment, trimmed the way TrimControls trims them.
  if (c.commentLength == 30) expected = TrimControls(std::string(reinterpret_cast<const char*>(comment.data()), 30));
  EXPECT_EQ(tags.Comment(), expected);
}

// A track is read only when byte 125 is zero or blank and byte 126 is nonzero. The comment then
// shrinks to 28 bytes, and any other pair leaves track 0.
INSTANTIATE_TEST_SUITE_P(Cases, Id3v1Track,
                         ::testing::Values(TrackCase{"ZeroThenSeven", 0, 7, 7, 28}, TrackCase{"ZeroThenZero", 0, 0, 0, 30},
                                           TrackCase{"BlankThenNumber", ' ', 5, 5, 28},
                                           TrackCase{"BlankThenBlank", ' ', ' ', 0, 30},
                                           TrackCase{"TextThenNumber", 'x', 7, 0, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

struct YearCase {
  const char* text;
  uint16_t year;
};

class Id3v1Year : public Id3v1File, public ::testing::WithParamInterface<YearCase> {};

TEST_P(Id3v1Year, ReadsTheYearAsADecimalNumber) {
  WriteFileBytes(path, Block("", "", "", GetParam().text, {}, 0));
  Fd fd(path, O_RDONLY);
  TId3v1Tags tags;
  ASSERT_TRUE(tags.ReadFromFile(fd.get()));
  EXPECT_EQ(tags.Year(), GetParam().year);
}

// The digits must form a decimal number, with blanks around them allowed. Indices name the cases
// because the texts hold characters gtest names cannot.
INSTANTIATE_TEST_SUITE_P(Cases, Id3v1Year,
                         ::testing::Values(YearCase{"1999", 1999}, YearCase{" 99 ", 99}, YearCase{"19x9", 0},
                                           YearCase{"", 0}, YearCase{"-1", 0}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// 300 bytes hold no block, so the read fails and also clears the title set earlier.
TEST_F(Id3v1File, FailedReadLeavesTheSetCleared) {
  WriteFileBytes(path, Pattern(300));
  Fd fd(path, O_RDONLY);
  TId3v1Tags tags;
  tags.SetTitle("old");
  EXPECT_FALSE(tags.ReadFromFile(fd.get()));
  EXPECT_TRUE(tags.Empty());
  EXPECT_EQ(tags.Title(), "");
}

Bytes LastBlock(const std::string& path) {
  const Bytes all = ReadFileBytes(path);
  // Files shorter than 128 bytes give an empty result, which the size assertions catch.
  return all.size() < 128 ? Bytes{} : Bytes(all.end() - 128, all.end());
}

TEST_F(Id3v1File, WritesTheBlockLayoutAndReadsItBack) {
  const Bytes audio = Pattern(777);
  WriteFileBytes(path, audio);
  TId3v1Tags tags;
  tags.SetTitle("A title");
  tags.SetArtist("An artist");
  tags.SetAlbum("An album");
  tags.SetYear(2011);
  tags.SetComment(std::string(30, 'k'));
  tags.SetTrack(3);
  tags.SetGenre("Jazz");
  {
    Fd fd(path, O_RDWR);
    ASSERT_TRUE(tags.WriteToFile(fd.get(), true));
  }
  const Bytes all = ReadFileBytes(path);
  // The block is appended after the audio, which stays byte for byte.
  ASSERT_EQ(all.size(), audio.size() + 128);
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), all.begin()));
  const Bytes b = LastBlock(path);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "TAG");
  EXPECT_EQ(std::string(b.begin() + 93, b.begin() + 97), "2011");
  EXPECT_EQ(std::string(b.begin() + 97, b.begin() + 125), std::string(28, 'k'));  // cut for the track
  EXPECT_EQ(b[125], 0);
  EXPECT_EQ(b[126], 3);
  // 8 is Jazz's index in the ID3v1 genre list.
  EXPECT_EQ(b[127], 8);

  Fd fd(path, O_RDONLY);
  TId3v1Tags back;
  ASSERT_TRUE(back.ReadFromFile(fd.get()));
  EXPECT_EQ(back.Title(), "A title");
  EXPECT_EQ(back.Artist(), "An artist");
  EXPECT_EQ(back.Album(), "An album");
  EXPECT_EQ(back.Year(), 2011);
  EXPECT_EQ(back.Comment(), std::string(28, 'k'));
  EXPECT_EQ(back.Track(), 3);
  EXPECT_EQ(back.Genre(), "Jazz");
}

struct WriteFieldCase {
  const char* name;
  uint16_t year;
  uint8_t track;
  std::string comment;
  std::string yearBytes;  // the 4 bytes at 93
  std::string commentBytes;  // the 30 bytes at 97
};

class Id3v1WriteFields : public Id3v1File, public ::testing::WithParamInterface<WriteFieldCase> {};

TEST_P(Id3v1WriteFields, CutsYearAndCommentToTheirWidth) {
  const WriteFieldCase& c = GetParam();
  WriteFileBytes(path, {});
  TId3v1Tags tags;
  tags.SetYear(c.year);
  tags.SetTrack(c.track);
  tags.SetComment(c.comment);
  {
    Fd fd(path, O_RDWR);
    ASSERT_TRUE(tags.WriteToFile(fd.get(), false));
  }
  const Bytes b = LastBlock(path);
  ASSERT_EQ(b.size(), 128u);
  EXPECT_EQ(std::string(b.begin() + 93, b.begin() + 97), c.yearBytes);
  EXPECT_EQ(std::string(b.begin() + 97, b.begin() + 127), c.commentBytes);
}

// Year 0 is written as "0" followed by zeros, and 12345 keeps its first four digits. A 30-byte
// comment is kept whole without a track but cut to 28, then a zero and the track, with one. A
// 40-byte comment is cut to 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, Id3v1WriteFields,
    ::testing::Values(
        WriteFieldCase{"YearZero", 0, 0, "", std::string("0\0\0\0", 4), std::string(30, '\0')},
        WriteFieldCase{"YearFiveDigits", 12345, 0, "", "1234", std::string(30, '\0')},
        WriteFieldCase{"FullCommentWithoutTrack", 1999, 0, std::string(30, 'c'), "1999", std::string(30, 'c')},
        WriteFieldCase{"CommentCutForTrack", 1999, 3, std::string(30, 'c'), "1999", std::string(28, 'c') + std::string("\0\3", 2)},
        WriteFieldCase{"LongCommentCut", 1999, 0, std::string(40, 'c'), "1999", std::string(30, 'c')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Id3v1File, FieldNeverEndsInHalfAMultibyteCharacter) {
  WriteFileBytes(path, {});
  TId3v1Tags tags;
  // "Ж" is two bytes in UTF-8: 29 + 2 = 31 exceeds the field, so the letter is dropped, while 15
  // letters are exactly 30 bytes.
  tags.SetTitle(std::string(29, 'a') + "Ж");  // 31 bytes: the two-byte letter does not fit
  tags.SetArtist("ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ");          // exactly 30 bytes
  {
    Fd fd(path, O_RDWR);
    ASSERT_TRUE(tags.WriteToFile(fd.get(), false));
  }
  const Bytes b = LastBlock(path);
  EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 33), std::string(29, 'a') + std::string(1, '\0'));
  Fd fd(path, O_RDONLY);
  TId3v1Tags back;
  ASSERT_TRUE(back.ReadFromFile(fd.get()));
  EXPECT_EQ(back.Title(), std::string(29, 'a'));
  EXPECT_EQ(back.Artist(), "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ");
}

// An existing block counts as data: the new one is appended, giving 50 + 128 + 128 bytes with the
// old title at 53 and the new at 181.
TEST_F(Id3v1File, AnExistingBlockStaysInFrontOfTheNewOne) {
  WriteFileBytes(path, Concat({Pattern(50), Block("old", "", "", "", {}, 1)}));
  TId3v1Tags tags;
  tags.SetTitle("new");
  Fd fd(path, O_RDWR);
  ASSERT_TRUE(tags.WriteToFile(fd.get(), false));
  const Bytes all = ReadFileBytes(path);
  ASSERT_EQ(all.size(), 50u + 256u);
  EXPECT_EQ(std::string(all.begin() + 53, all.begin() + 56), "old");
  EXPECT_EQ(std::string(all.begin() + 181, all.begin() + 184), "new");
}

// On a read-only handle the write fails and leaves every byte of the file as it was.
TEST_F(Id3v1File, ReadOnlyHandleFailsWithoutChangingTheFile) {
  const Bytes audio = Pattern(300);
  WriteFileBytes(path, audio);
  TId3v1Tags tags;
  tags.SetTitle("x");
  Fd fd(path, O_RDONLY);
  EXPECT_FALSE(tags.WriteToFile(fd.get(), false));
  EXPECT_EQ(ReadFileBytes(path), audio);
}

}  // namespace
}  // namespace zelvo
