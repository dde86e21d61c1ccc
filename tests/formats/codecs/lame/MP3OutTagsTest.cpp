// The tags TMP3Out leaves in its files, read back by TagLib's C++ API and ffprobe: the
// ID3v1 block of the writer's own making and the ID3v2 fields written through TagLib.
#include <gtest/gtest.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <filesystem>

#include "AnsiCodePage.h"
#include "Au_LAME.h"
#include "Mp3Referees.h"
#include "SineInput.h"

namespace zelvo::testing {
namespace {

std::string Utf8(const TagLib::String& s) { return s.to8Bit(true); }

void FillLatinId3v1(TId3v1Tags& tags) {
  tags.SetTitle("Latin title");
  tags.SetArtist("Latin artist");
  tags.SetAlbum("Latin album");
  tags.SetYear(1999);
  tags.SetComment("First pressing");
}

void FillCyrillicId3v2(TId3v2Tags& tags) {
  tags.SetTitle(u"Группа крови");
  tags.SetArtist(u"Кино");
  tags.SetAlbum(u"Группа крови (альбом)");
  tags.SetGenre(u"Рок");
  tags.SetYear("1988");
  tags.SetTrack("1");
}

RunOutcome Encode(TMP3Out& out, const std::string& path, double seconds = 1.0) {
  SineInput input(44100, 2, 16, static_cast<int64_t>(44100 * seconds));
  out.SetInput(&input);
  out.SetFileName(path);
  RunOutcome run = RunToEnd(out);
  out.SetInput(nullptr);
  return run;
}

TEST(MP3OutTags, Id3v2FieldsAreWrittenInUtf16AndId3v1StaysTheWritersOwn) {
  const std::string path = FreshTestDir("tags") + "/kino.mp3";
  TMP3Out out;
  FillLatinId3v1(out.Id3v1Tags());
  FillCyrillicId3v2(out.Id3v2Tags());
  const RunOutcome run = Encode(out, path);
  ASSERT_TRUE(run.done);
  ASSERT_EQ(run.message, "");

  TagLib::MPEG::File file(path.c_str());
  ASSERT_TRUE(file.isValid());
  ASSERT_TRUE(file.hasID3v2Tag());
  TagLib::ID3v2::Tag* v2 = file.ID3v2Tag();
  EXPECT_EQ(Utf8(v2->title()), "Группа крови");
  EXPECT_EQ(Utf8(v2->artist()), "Кино");
  EXPECT_EQ(Utf8(v2->album()), "Группа крови (альбом)");
  EXPECT_EQ(Utf8(v2->genre()), "Рок");
  EXPECT_EQ(v2->year(), 1988u);
  EXPECT_EQ(v2->track(), 1u);
  const auto frames = v2->frameListMap()["TIT2"];
  ASSERT_FALSE(frames.isEmpty());
  const auto* tit2 = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames.front());
  ASSERT_NE(tit2, nullptr);
  EXPECT_EQ(tit2->textEncoding(), TagLib::String::UTF16);

  // The block at the end is byte for byte the one the writer built from its ID3v1 set,
  // whatever TagLib mirrored into it while saving the ID3v2 fields.
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  const auto block = Id3v1Block(bytes);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(*block, BuildId3v1Block(out.Id3v1Tags()));
  ASSERT_TRUE(file.hasID3v1Tag());
  EXPECT_EQ(Utf8(file.ID3v1Tag()->title()), "Latin title");
  EXPECT_EQ(file.ID3v1Tag()->year(), 1999u);

  ProbeInfo probe = Probe(path);
  EXPECT_EQ(probe.tags["title"], "Группа крови");
  EXPECT_EQ(probe.tags["artist"], "Кино");
  EXPECT_EQ(probe.tags["album"], "Группа крови (альбом)");
  EXPECT_EQ(probe.tags["genre"], "Рок");
  EXPECT_EQ(probe.tags["track"], "1");
  // The audio is still intact behind the tag TagLib put in front of it.
  const Decoded pcm = DecodeWithMpg123(path);
  ASSERT_TRUE(pcm.ok);
  EXPECT_GT(ToneShare(pcm, 0, SineInput::FrequencyOf(0)), 0.9);
}

TEST(MP3OutTags, CyrillicId3v1TextIsKeptInTheCodePage) {
  if (WideToAnsi(u"Ж") == "?") GTEST_SKIP() << AnsiCodePageName() << " has no Cyrillic";
  const std::string path = FreshTestDir("tags_cyrillic_v1") + "/v1.mp3";
  TMP3Out out;
  const std::string title = WideToAnsi(u"Звезда по имени Солнце");
  out.Id3v1Tags().SetTitle(title);
  out.Id3v2Tags().SetTitle(u"Звезда по имени Солнце");
  ASSERT_EQ(Encode(out, path).message, "");
  const auto block = Id3v1Block(ReadFileBytes(path));
  ASSERT_TRUE(block.has_value());
  const size_t n = AnsiPrefixLength(title, 30);
  EXPECT_EQ(std::string(block->begin() + 3, block->begin() + 3 + static_cast<std::ptrdiff_t>(n)),
            title.substr(0, n));
}

// The C binding takes numbers: a track "3/12" and a full date give their leading numbers;
// a year that is no number is skipped.
TEST(MP3OutTags, TrackAndYearGiveTheirLeadingNumbers) {
  const struct {
    const char* year;
    const char* track;
    unsigned wantYear, wantTrack;
  } cases[] = {{"19x8", "3/12", 0, 3}, {"2003-05-17", "07", 2003, 7}, {"", "x", 0, 0}};
  for (const auto& c : cases) {
    const std::string path = FreshTestDir("tags_numbers") + "/numbers.mp3";
    TMP3Out out;
    out.Id3v2Tags().SetTitle(u"Numbers");
    out.Id3v2Tags().SetYear(c.year);
    out.Id3v2Tags().SetTrack(c.track);
    ASSERT_EQ(Encode(out, path).message, "");
    TagLib::MPEG::File file(path.c_str());
    ASSERT_TRUE(file.hasID3v2Tag());
    EXPECT_EQ(Utf8(file.ID3v2Tag()->title()), "Numbers");
    EXPECT_EQ(file.ID3v2Tag()->year(), c.wantYear) << c.year;
    EXPECT_EQ(file.ID3v2Tag()->track(), c.wantTrack) << c.track;
  }
}

TEST(MP3OutTags, EmptyTagSetsLeaveTheEmptyBlockAndPlayableAudio) {
  const std::string path = FreshTestDir("tags_empty") + "/empty.mp3";
  TMP3Out out;
  ASSERT_EQ(Encode(out, path).message, "");
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  const auto block = Id3v1Block(bytes);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(*block, BuildId3v1Block(TId3v1Tags()));
  EXPECT_TRUE(DecodeWithMpg123(path).ok);
  EXPECT_EQ(Probe(path).tags.count("title"), 0u);
}

TEST(MP3OutTags, VbrHeaderStaysInFrontOfTheAudioAfterTheId3v2Tag) {
  const std::string path = FreshTestDir("tags_vbr") + "/vbr.mp3";
  TMP3Out out;
  out.SetEnableVBR(-1);
  FillCyrillicId3v2(out.Id3v2Tags());
  ASSERT_EQ(Encode(out, path, 2.0).message, "");
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
  const auto header = FirstFrame(bytes);
  ASSERT_TRUE(header.has_value());
  EXPECT_GT(header->offset, 10);
  EXPECT_EQ(header->tagKind, "Xing");
  const Decoded pcm = DecodeWithMpg123(path);
  ASSERT_TRUE(pcm.ok);
  EXPECT_EQ(pcm.Frames(), 88200u);
}

// The header and the tags go into the file by its name: names with spaces, quotes,
// Cyrillic letters, an upper-case extension or none at all.
TEST(MP3OutTags, TargetNamesOfAllKindsGetHeaderAndTags) {
  const std::string dir = FreshTestDir("tags_names");
  const char* names[] = {"Кино - Группа крови 'live' (1).mp3", "UPPER CASE.MP3", "no extension"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    TMP3Out out;
    out.SetEnableVBR(-1);
    out.Id3v2Tags().SetTitle(u"Имя файла");
    ASSERT_EQ(Encode(out, path).message, "");
    TagLib::MPEG::File file(path.c_str());
    ASSERT_TRUE(file.hasID3v2Tag());
    EXPECT_EQ(Utf8(file.ID3v2Tag()->title()), "Имя файла");
    const auto header = FirstFrame(ReadFileBytes(path));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->tagKind, "Xing");
  }
}

}  // namespace
}  // namespace zelvo::testing
