// zelvo-convert's tag choices, and MP3 track numbers as three independent readers see them.
#include <gtest/gtest.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <string>
#include <vector>

#include "TagToolSupport.h"
#include "TestSupport.h"

namespace zelvo::tagtest {
namespace {

void MakeTaggedFlac(const std::string& Path, const std::string& Cover) {
  ASSERT_TRUE(Sh("ffmpeg -v error -nostdin -y -f lavfi -i sine=duration=0.4 -ac 2 -map_metadata -1 -fflags +bitexact "
                 "-c:a flac " + Q(Path)));
  ASSERT_TRUE(Sh("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=16x16:duration=0.04 -frames:v 1 " + Q(Cover)));
  ASSERT_TRUE(WriteTags(Path, "flac", R"({"fields": {"TITLE": ["Название"], "ARTIST": ["A", "B"],
      "TRACKNUMBER": ["03"], "TRACKTOTAL": ["11"], "DATE": ["2003-05-17"], "ALBUMARTIST": ["Группа"]},
      "pictures": [{"type": 3, "mime": "image/png", "desc": "", "path": ")" + Cover + R"("}]})"));
}

int ConvertStatus(const std::string& Args) {
  int status = -1;
  ShText(Q(ZELVO_CONVERT) + " " + Args, &status);
  return status;
}

// A FLAC track 03 of 11 becomes TRCK "03/11" in the MP3, and TagLib, mutagen and ffprobe
// agree; the ID3v1 block keeps track 3 and the date's year.
TEST(ConvertTags, TrackOfTotalIntoMp3ReadsAlikeEverywhere) {
  const std::string dir = FreshTestDir();
  MakeTaggedFlac(dir + "/in.flac", dir + "/cover.png");
  ASSERT_EQ(ConvertStatus(Q(dir + "/in.flac") + " --output " + Q(dir + "/out.mp3")), 0);
  const std::string mp3 = dir + "/out.mp3";

  EXPECT_EQ(ReadTags(mp3).Values("TRACKNUMBER"), Strings{"03/11"});
  EXPECT_EQ(testing::Probe(mp3, "format_tags=track"), "03/11");
  TagLib::MPEG::File file(mp3.c_str(), false);
  ASSERT_TRUE(file.hasID3v2Tag());
  EXPECT_EQ(file.ID3v2Tag()->track(), 3u);
  EXPECT_EQ(file.ID3v2Tag()->frameListMap()["TRCK"].front()->toString().to8Bit(true), "03/11");
  ASSERT_TRUE(file.hasID3v1Tag());
  EXPECT_EQ(file.ID3v1Tag()->track(), 3u);
  EXPECT_EQ(file.ID3v1Tag()->year(), 2003u);
  EXPECT_EQ(testing::Probe(mp3, "format_tags=date"), "2003-05-17");
}

// basic keeps the six fields as the writers write them, none writes no tags at all; the
// default carries everything.
TEST(ConvertTags, TagsOptionChoosesHowMuchTravels) {
  const std::string dir = FreshTestDir();
  MakeTaggedFlac(dir + "/in.flac", dir + "/cover.png");
  for (const char* choice : {"all", "basic", "none"}) {
    SCOPED_TRACE(choice);
    const std::string out = dir + "/" + choice + ".ogg";
    ASSERT_EQ(ConvertStatus(Q(dir + "/in.flac") + " --tags " + choice + " --output " + Q(out)), 0);
    const TReadTags read = ReadTags(out);
    const std::string c = choice;
    EXPECT_EQ(read.Values("TITLE"), c == "none" ? Strings{} : Strings{"Название"});
    EXPECT_EQ(read.Values("ALBUMARTIST"), c == "all" ? Strings{"Группа"} : Strings{});
    const Strings artists = c == "all" ? Strings{"A", "B"} : c == "basic" ? Strings{"A"} : Strings{};
    EXPECT_EQ(read.Values("ARTIST"), artists);
    EXPECT_EQ(read.Pictures.size(), c == "all" ? 1u : 0u);
  }
  int status = -1;
  const std::string err = ShText(Q(ZELVO_CONVERT) + " --tags some " + Q(dir + "/in.flac") + " 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find("--tags"), std::string::npos) << err;
}

// An oversized picture is a warning (standard error, the JSON line's "warning") and a dropped
// entry; the file converts.
TEST(ConvertTags, OversizedPictureIsAWarning) {
  const std::string dir = FreshTestDir();
  const std::string source = dir + "/in.mp3";
  ASSERT_TRUE(Sh("ffmpeg -v error -nostdin -y -f lavfi -i sine=duration=0.3 -c:a libmp3lame -id3v2_version 0 "
                 "-write_id3v1 0 " + Q(source)));
  // Sparse and quick: 16 MiB + 1 bytes behind a JPEG signature.
  ASSERT_TRUE(Sh("printf '\\377\\330\\377\\340' > " + Q(dir + "/big.jpg") + " && truncate -s 16777217 " + Q(dir + "/big.jpg")));
  ASSERT_TRUE(WriteTags(source, "id3v24", R"({"fields": {"TITLE": ["t"]},
      "pictures": [{"type": 3, "mime": "image/jpeg", "desc": "", "path": ")" + dir + R"(/big.jpg"}]})"));
  int status = -1;
  const std::string out = ShText(Q(ZELVO_CONVERT) + " --json " + Q(source) + " --output " + Q(dir + "/out.flac") +
                                 " 2>" + Q(dir + "/err"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("\"dropped\": [\"PICTURE:Front Cover\"]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"warning\": \"" + source + ": PICTURE:Front Cover (16.0 MiB) is larger than 16 MiB"),
            std::string::npos) << out;
  EXPECT_NE(testing::ReadText(dir + "/err").find("warning: " + source + ": PICTURE:Front Cover"), std::string::npos);
  EXPECT_TRUE(ReadTags(dir + "/out.flac").Pictures.empty());
  EXPECT_EQ(ReadTags(dir + "/out.flac").Values("TITLE"), Strings{"t"});
}

// A WMA source's text over 64 KiB (kept in the metadata library, where mutagen puts a value
// that the content description's 16-bit lengths cannot hold) is shortened with the warning, as
// in every other source format. (ffmpeg's muxer writes such a title into the content
// description, where its length wraps at 64 KiB: what any reader then finds is a short title.)
TEST(ConvertTags, AWmaTextOver64KiBIsShortenedWithAWarning) {
  const std::string dir = FreshTestDir();
  const std::string source = dir + "/in.wma";
  ASSERT_TRUE(Sh("ffmpeg -v error -nostdin -y -f lavfi -i sine=duration=0.3 -map_metadata -1 -c:a wmav2 " + Q(source)));
  ASSERT_TRUE(WriteTags(source, "asf", R"({"fields": {"TITLE": [")" + std::string(100000, 't') +
                                           R"("], "ARTIST": ["Someone"]}})"));
  int status = -1;
  const std::string out = ShText(Q(ZELVO_CONVERT) + " --json " + Q(source) + " --output " + Q(dir + "/out.flac") +
                                 " 2>" + Q(dir + "/err"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("\"warning\": \"" + source + ": a tag text longer than 64 KiB was shortened\""),
            std::string::npos) << out;
  const TReadTags read = ReadTags(dir + "/out.flac");
  EXPECT_EQ(read.Values("TITLE"), Strings{std::string(32768, 't')});  // 64 KiB of UTF-16
  EXPECT_EQ(read.Values("ARTIST"), Strings{"Someone"});
}

}  // namespace
}  // namespace zelvo::tagtest
