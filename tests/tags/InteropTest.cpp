// Tags checked against independent tools: what this program writes is read by TagLib and
// ffprobe with the same values, and tags that ffmpeg and TagLib write are read here.
#include <gtest/gtest.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tstring.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "Au_Tags.h"
#include "TagTestSupport.h"

namespace zelvo {
namespace {

using namespace zelvo::test;

// Set during static initialisation, before any test constructs a tag.
const bool kUtf8Page = (setenv("ZELVO_ANSI_CODEPAGE", "UTF-8", 1), true);

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = 0;
    // Makes a short 440 Hz tone encoded with libmp3lame, with no ID3v2 tag, no Xing frame and no
    // metadata. The plain file therefore starts straight with audio frames, and every tag found
    // later was written by the test.
    RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=0.3 -c:a libmp3lame -b:a 64k "
        "-id3v2_version 0 -write_xing 0 -map_metadata -1 " + Q(plain) + " 2>&1",
        &status);
    // Every test in this fixture fails here if ffmpeg is missing or cannot encode.
    ASSERT_EQ(status, 0) << "ffmpeg could not make the MP3 fixture";
  }

  // ffprobe's format tags, keys as ffprobe names them.
  static std::map<std::string, std::string> Probe(const std::string& file) {
    int status = 0;
    // With default=noprint_wrappers=1, ffprobe prints one "TAG:key=value" line for each format
    // tag.
    const std::string out =
        RunCommand("ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 " + Q(file), &status);
    EXPECT_EQ(status, 0);
    std::map<std::string, std::string> tags;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      // rfind with start position 0 matches only at the start of the line, so lines without the
      // TAG: prefix are skipped.
      if (line.rfind("TAG:", 0) != 0) continue;
      const size_t eq = line.find('=');
      // The key runs from after "TAG:" to the first '=', so any later '=' stays in the value; if a
      // key repeats, the last line wins.
      if (eq != std::string::npos) tags[line.substr(4, eq - 4)] = line.substr(eq + 1);
    }
    return tags;
  }

  // The MP3 still decodes in full after the tag went in front.
  static void ExpectDecodes(const std::string& file) {
    int status = 0;
    // mpg123's exit status is the only signal checked; its output is discarded.
    RunCommand("mpg123 -q -t " + Q(file) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << "mpg123 cannot decode " << file;
  }

  // to8Bit(true) gives UTF-8, so a TagLib string and a UTF-16 string can be compared as the same
  // UTF-8 text.
  static std::string Utf8(const TagLib::String& s) { return s.to8Bit(true); }
  static std::string Utf8(const std::u16string& s) { return Utf16ToUtf8(s); }

  // Declared before the two paths that are built from it, since members are initialised in
  // declaration order.
  TempDir dir{"interop"};
  std::string plain = dir.Path("plain.mp3");
  std::string tagged = dir.Path("tagged.mp3");
};

struct RoundTripCase {
  const char* name;
  std::u16string title, artist, album;
  bool unicode;
};

class OurId3v2Tag : public Interop, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(OurId3v2Tag, ReadsTheSameInTagLibAndFfprobe) {
  const RoundTripCase& c = GetParam();
  RunCommand("cp " + Q(plain) + " " + Q(tagged));
  TId3v2Tags tags;
  tags.SetTitle(c.title);
  tags.SetArtist(c.artist);
  tags.SetAlbum(c.album);
  tags.SetGenre(u"Rock");
  tags.SetYear("1999");
  tags.SetTrack("7/12");
  {
    Fd fd(tagged, O_RDWR);
    ASSERT_TRUE(tags.WriteToFile(fd.get(), c.unicode));
  }
  {
    TagLib::MPEG::File file(tagged.c_str());
    ASSERT_TRUE(file.isValid());
    ASSERT_TRUE(file.hasID3v2Tag());
    TagLib::ID3v2::Tag* t = file.ID3v2Tag();
    // The tag this program writes is always expected to be version 4.
    EXPECT_EQ(t->header()->majorVersion(), 4u);
    EXPECT_EQ(Utf8(t->title()), Utf8(c.title));
    EXPECT_EQ(Utf8(t->artist()), Utf8(c.artist));
    EXPECT_EQ(Utf8(t->album()), Utf8(c.album));
    EXPECT_EQ(Utf8(t->genre()), "Rock");
    // TagLib gives the track as the number 7, while ffprobe below reports the whole "7/12".
    EXPECT_EQ(t->track(), 7u);
    // Asserted first, so front() is never called on an empty frame list; the year is expected in a
    // TYER frame.
    ASSERT_FALSE(t->frameListMap()["TYER"].isEmpty());
    EXPECT_EQ(Utf8(t->frameListMap()["TYER"].front()->toString()), "1999");
  }
  const auto probed = Probe(tagged);
  // The count check avoids at() throwing for a missing key; a missing key is compared as an empty
  // string.
  EXPECT_EQ(probed.count("title") ? probed.at("title") : "", Utf8(c.title));
  EXPECT_EQ(probed.count("artist") ? probed.at("artist") : "", Utf8(c.artist));
  EXPECT_EQ(probed.count("album") ? probed.at("album") : "", Utf8(c.album));
  EXPECT_EQ(probed.count("date") ? probed.at("date") : "", "1999");
  EXPECT_EQ(probed.count("track") ? probed.at("track") : "", "7/12");
  ExpectDecodes(tagged);
}

// Cyrillic in plain mode is still expected to be written as UTF-8, as the encoding cases in the
// ID3v2 file test show. The 150 ё characters take 300 bytes, so the frame size needs more than one
// 7-bit byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, OurId3v2Tag,
    ::testing::Values(RoundTripCase{"AsciiPlain", u"Title", u"Artist", u"Album", false},
                      RoundTripCase{"Latin1Plain", u"Café", u"Motörhead", u"Ça va", false},
                      RoundTripCase{"Latin1Unicode", u"Café", u"Motörhead", u"Ça va", true},
                      RoundTripCase{"CyrillicUnicode", u"Группа крови", u"Кино", u"Альбом", true},
                      RoundTripCase{"CyrillicPlain", u"Группа крови", u"Кино", u"Альбом", false},
                      RoundTripCase{"LongUnicode", std::u16string(150, u'ё'), u"A", u"B", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The year and track are set as numbers and the genre by name, and TagLib must give all three
// back.
TEST_F(Interop, OurId3v1BlockReadsTheSameInTagLibAndFfprobe) {
  RunCommand("cp " + Q(plain) + " " + Q(tagged));
  TId3v1Tags tags;
  tags.SetTitle("Title");
  tags.SetArtist("Artist");
  tags.SetAlbum("Album");
  tags.SetYear(1999);
  tags.SetComment("Comment");
  tags.SetTrack(5);
  tags.SetGenre("Jazz");
  {
    Fd fd(tagged, O_RDWR);
    ASSERT_TRUE(tags.WriteToFile(fd.get(), false));
  }
  TagLib::MPEG::File file(tagged.c_str());
  ASSERT_TRUE(file.hasID3v1Tag());
  TagLib::ID3v1::Tag* t = file.ID3v1Tag();
  EXPECT_EQ(Utf8(t->title()), "Title");
  EXPECT_EQ(Utf8(t->artist()), "Artist");
  EXPECT_EQ(Utf8(t->album()), "Album");
  EXPECT_EQ(t->year(), 1999u);
  EXPECT_EQ(Utf8(t->comment()), "Comment");
  EXPECT_EQ(t->track(), 5u);
  EXPECT_EQ(Utf8(t->genre()), "Jazz");
  // Only the title and the genre are compared against ffprobe.
  const auto probed = Probe(tagged);
  EXPECT_EQ(probed.count("title") ? probed.at("title") : "", "Title");
  EXPECT_EQ(probed.count("genre") ? probed.at("genre") : "", "Jazz");
  ExpectDecodes(tagged);
}

class FfmpegTag : public Interop, public ::testing::WithParamInterface<int> {};

TEST_P(FfmpegTag, IsReadHere) {
  const int version = GetParam();
  int status = 0;
  // -c copy keeps the audio frames as they are and only adds the tag of the requested version.
  RunCommand("ffmpeg -nostdin -v error -y -i " + Q(plain) +
          " -c copy -metadata title='Группа крови' -metadata artist='Café' -metadata album='Plain' "
          "-metadata genre=Rock -metadata track=7 -metadata date=1999 -id3v2_version " + std::to_string(version) + " " +
          Q(tagged) + " 2>&1",
      &status);
  ASSERT_EQ(status, 0);
  Fd fd(tagged, O_RDONLY);
  ASSERT_TRUE(TId3v2Tags::Presents(fd.get()));
  TId3v2Tags tags;
  ASSERT_TRUE(tags.ReadFromFile(fd.get()));
  // Tags written by ffmpeg are expected to read as New() for both versions.
  EXPECT_TRUE(tags.New());
  EXPECT_EQ(tags.Title(), u"Группа крови");
  EXPECT_EQ(tags.Artist(), u"Café");
  EXPECT_EQ(tags.Album(), u"Plain");
  EXPECT_EQ(tags.Genre(), u"Rock");
  EXPECT_EQ(tags.Track(), "7");
  // Version 3 keeps the year in TYER, version 4 in the recording time (TDRC).
  EXPECT_EQ(tags.Year(), "1999");
  // The handle now points at the first MPEG frame.
  unsigned char sync[2] = {};
  // After ReadFromFile, the next two bytes must carry the MPEG frame sync (eleven set bits), which
  // shows that the read consumed the whole tag, padding included.
  ASSERT_EQ(::read(fd.get(), sync, 2), 2);
  EXPECT_EQ(sync[0], 0xFF);
  EXPECT_EQ(sync[1] & 0xE0, 0xE0);
}

// Runs the test once with a version 3 tag and once with a version 4 tag.
INSTANTIATE_TEST_SUITE_P(Versions, FfmpegTag, ::testing::Values(3, 4));

class TagLibTag : public Interop, public ::testing::WithParamInterface<int> {};

TEST_P(TagLibTag, IsReadHere) {
  RunCommand("cp " + Q(plain) + " " + Q(tagged));
  const std::string longAlbum(300, 'a');  // frame sizes above 127 bytes
  {
    TagLib::MPEG::File file(tagged.c_str());
    // The true argument creates the tag when the file has none.
    TagLib::ID3v2::Tag* t = file.ID3v2Tag(true);
    t->setTitle(TagLib::String("Привет, мир", TagLib::String::UTF8));
    t->setArtist(TagLib::String("Motörhead", TagLib::String::UTF8));
    t->setAlbum(TagLib::String(longAlbum, TagLib::String::UTF8));
    t->setGenre("Metal");
    t->setTrack(9);
    t->setYear(1980);
    t->setComment("skipped");
    const auto version = GetParam() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    // StripOthers saves only the ID3v2 tag, in the requested version.
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, version));
  }
  Fd fd(tagged, O_RDONLY);
  TId3v2Tags tags;
  ASSERT_TRUE(tags.ReadFromFile(fd.get()));
  EXPECT_EQ(tags.Title(), u"Привет, мир");
  EXPECT_EQ(tags.Artist(), u"Motörhead");
  EXPECT_EQ(tags.Album(), Latin1ToUtf16(longAlbum));
  EXPECT_EQ(tags.Genre(), u"Metal");
  EXPECT_EQ(tags.Track(), "9");
  EXPECT_EQ(tags.Year(), "1980");
  // TagLib writes a COMM frame, but the comment is expected to come back empty.
  EXPECT_EQ(tags.Comment(), u"");
}

INSTANTIATE_TEST_SUITE_P(Versions, TagLibTag, ::testing::Values(3, 4));

TEST_F(Interop, TagLibId3v1BlockIsReadHere) {
  RunCommand("cp " + Q(plain) + " " + Q(tagged));
  {
    TagLib::MPEG::File file(tagged.c_str());
    TagLib::ID3v1::Tag* t = file.ID3v1Tag(true);
    t->setTitle("Title");
    t->setArtist("Artist");
    t->setComment("Comment");
    t->setYear(2003);
    t->setTrack(12);
    t->setGenre("Blues");
    // Saves only an ID3v1 block, so the file ends with the 128-byte block.
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1));
  }
  Fd fd(tagged, O_RDONLY);
  // The block is checked for by itself before the read.
  ASSERT_TRUE(TId3v1Tags::Presents(fd.get()));
  TId3v1Tags tags;
  ASSERT_TRUE(tags.ReadFromFile(fd.get()));
  EXPECT_EQ(tags.Title(), "Title");
  EXPECT_EQ(tags.Artist(), "Artist");
  EXPECT_EQ(tags.Comment(), "Comment");
  EXPECT_EQ(tags.Year(), 2003);
  EXPECT_EQ(tags.Track(), 12);
  EXPECT_EQ(tags.Genre(), "Blues");
}

}  // namespace
}  // namespace zelvo
