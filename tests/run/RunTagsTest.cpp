// Converted files keep the source's tags. Sources are tagged by ffmpeg; TagLib and ffprobe
// read what the run wrote.
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ConversionRun.h"
#include "RunTestSupport.h"

namespace zelvo {
namespace {

using namespace zelvo::test;
namespace fs = std::filesystem;

struct TTagsRead {
  std::string Artist, Title, Album, Genre;
  unsigned Year = 0, Track = 0;
};

TTagsRead ReadWithTagLib(const std::string& path) {
  TTagsRead t;
  TagLib::FileRef f(path.c_str());
  if (f.isNull() || f.tag() == nullptr) return t;
  t.Artist = f.tag()->artist().to8Bit(true);
  t.Title = f.tag()->title().to8Bit(true);
  t.Album = f.tag()->album().to8Bit(true);
  t.Genre = f.tag()->genre().to8Bit(true);
  t.Year = f.tag()->year();
  t.Track = f.tag()->track();
  return t;
}

// Converts Source with the given format into a fresh folder and returns the target's path.
std::string ConvertOne(const std::string& Source, const std::string& Format, const std::string& OutDir) {
  fs::create_directories(OutDir);
  TConverterComponents components;
  TRecorder recorder;
  TConversionRun run({&components}, recorder);
  TRunSettings s;
  s.Format = Format;
  s.OutputFolder = OutDir;
  s.OpenFolderAtEnd = false;
  run.SetSettings(s);
  run.SetEntries(EntriesFor({Source}));
  EXPECT_TRUE(run.Start());
  EXPECT_TRUE(RunToEnd(run));
  EXPECT_EQ(recorder.Results.size(), 1u);
  if (recorder.Results.size() != 1) return {};
  EXPECT_EQ(recorder.Results[0].Outcome, TFileOutcome::foConverted) << recorder.Results[0].Error;
  return recorder.Results[0].Target;
}

struct SourceCase {
  const char* ext;
  const char* codec;  // ffmpeg's options for the source
};

TEST(RunTags, EverySourceTypeKeepsItsTagsInTheMP3) {
  const std::string dir = FreshTestDir();
  MakeTone(dir + "/tone.wav", 1);
  const SourceCase cases[] = {
      {"wav", "-c:a pcm_s16le"},  // LIST/INFO, as recorders and editors write it
      {"ogg", "-c:a libvorbis"},
      {"flac", "-c:a flac"},
      {"mp3", "-c:a libmp3lame -id3v2_version 3"},
      {"wma", "-c:a wmav2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::string source = dir + "/tagged." + c.ext;
    ASSERT_TRUE(Sh("ffmpeg -v error -y -i " + Q(dir + "/tone.wav") + " " + c.codec +
                   " -metadata artist='Art Ist' -metadata title='Песня № 1' -metadata album=Album"
                   " -metadata date=2001 -metadata track=7 -metadata genre=Rock " + Q(source)));
    const std::string target = ConvertOne(source, "MP3", dir + "/out-" + c.ext);
    ASSERT_FALSE(target.empty());
    const TTagsRead t = ReadWithTagLib(target);
    EXPECT_EQ(t.Artist, "Art Ist");
    EXPECT_EQ(t.Title, "Песня № 1");
    EXPECT_EQ(t.Album, "Album");
    EXPECT_EQ(t.Genre, "Rock");
    EXPECT_EQ(t.Year, 2001u);
    EXPECT_EQ(t.Track, 7u);
    EXPECT_EQ(ShText("ffprobe -v error -show_entries format_tags=artist,title,album,date,track -of "
                     "default=nw=1 " + Q(target)),
              "TAG:title=Песня № 1\nTAG:artist=Art Ist\nTAG:album=Album\nTAG:date=2001\nTAG:track=7\n");
    // The ID3v1 block carries what fits its code page.
    TagLib::MPEG::File mpeg(target.c_str());
    ASSERT_NE(mpeg.ID3v1Tag(), nullptr);
    EXPECT_EQ(mpeg.ID3v1Tag()->artist().to8Bit(true), "Art Ist");
    EXPECT_EQ(mpeg.ID3v1Tag()->album().to8Bit(true), "Album");
    EXPECT_EQ(mpeg.ID3v1Tag()->year(), 2001u);
  }
}

TEST(RunTags, OggAndFlacTargetsGetTheTagsAsComments) {
  const std::string dir = FreshTestDir();
  MakeTone(dir + "/tone.wav", 1);
  const std::string source = dir + "/tagged.wav";
  ASSERT_TRUE(Sh("ffmpeg -v error -y -i " + Q(dir + "/tone.wav") +
                 " -metadata artist=Artist -metadata title=Title -metadata album=Album"
                 " -metadata date=1999 -metadata track=3 -metadata genre=Jazz " + Q(source)));
  for (const char* format : {"OGG", "FLAC"}) {
    SCOPED_TRACE(format);
    const std::string target = ConvertOne(source, format, dir + "/out-" + format);
    ASSERT_FALSE(target.empty());
    const TTagsRead t = ReadWithTagLib(target);
    EXPECT_EQ(t.Artist, "Artist");
    EXPECT_EQ(t.Title, "Title");
    EXPECT_EQ(t.Album, "Album");
    EXPECT_EQ(t.Genre, "Jazz");
    EXPECT_EQ(t.Year, 1999u);
    EXPECT_EQ(t.Track, 3u);
  }
}

// WMA targets carry the tags as ASF attributes, from WAV and MP3 sources alike: TagLib,
// ffprobe and our own reader read them.
TEST(RunTags, WmaTargetsGetTheTagsAsAttributes) {
  const std::string dir = FreshTestDir();
  MakeTone(dir + "/tone.wav", 1);
  for (const SourceCase& c : {SourceCase{"wav", "-c:a pcm_s16le"},
                              SourceCase{"mp3", "-c:a libmp3lame -id3v2_version 3"}}) {
    SCOPED_TRACE(c.ext);
    const std::string source = dir + "/tagged." + c.ext;
    ASSERT_TRUE(Sh("ffmpeg -v error -y -i " + Q(dir + "/tone.wav") + " " + c.codec +
                   " -metadata artist='Art Ist' -metadata title='Песня № 1' -metadata album=Album"
                   " -metadata date=2001 -metadata track=7 -metadata genre=Rock " + Q(source)));
    const std::string target = ConvertOne(source, "WMA", dir + "/out-" + c.ext);
    ASSERT_FALSE(target.empty());
    EXPECT_EQ(fs::path(target).extension(), ".wma");
    const TTagsRead t = ReadWithTagLib(target);
    EXPECT_EQ(t.Artist, "Art Ist");
    EXPECT_EQ(t.Title, "Песня № 1");
    EXPECT_EQ(t.Album, "Album");
    EXPECT_EQ(t.Genre, "Rock");
    EXPECT_EQ(t.Year, 2001u);
    EXPECT_EQ(t.Track, 7u);
    EXPECT_EQ(ShText("ffprobe -v error -show_entries stream=codec_name:format_tags=artist,title,album,track "
                     "-of default=nw=1 " + Q(target)),
              "codec_name=wmav2\nTAG:track=7\nTAG:artist=Art Ist\nTAG:album=Album\nTAG:title=Песня № 1\n");
    TWMIn back;
    back.SetFileName(target);
    back.SampleRate();
    EXPECT_EQ(back.CommonTags().Title(), u"Песня № 1");
    EXPECT_EQ(back.CommonTags().Year(), "2001");
  }
}

// The writers' tag sets are refilled for every file: an untagged file after a tagged one
// gets no tags of the earlier file.
TEST(RunTags, AnUntaggedFileDoesNotInheritTheTagsOfTheOneBefore) {
  const std::string dir = FreshTestDir();
  MakeTone(dir + "/plain.wav", 0.5);
  ASSERT_TRUE(Sh("ffmpeg -v error -y -i " + Q(dir + "/plain.wav") +
                 " -metadata artist=Someone -metadata title=Something " + Q(dir + "/tagged.wav")));
  for (const char* format : {"MP3", "OGG", "FLAC", "WMA"}) {
    SCOPED_TRACE(format);
    const std::string out = dir + "/out-" + format;
    fs::create_directories(out);
    TConverterComponents components;
    TRecorder recorder;
    TConversionRun run({&components}, recorder);
    TRunSettings s;
    s.Format = format;
    s.OutputFolder = out;
    run.SetSettings(s);
    run.SetEntries(EntriesFor({dir + "/tagged.wav", dir + "/plain.wav"}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(RunToEnd(run));
    ASSERT_EQ(recorder.Results.size(), 2u);
    EXPECT_EQ(ReadWithTagLib(recorder.Results[0].Target).Artist, "Someone");
    const TTagsRead plain = ReadWithTagLib(recorder.Results[1].Target);
    EXPECT_EQ(plain.Artist, "");
    EXPECT_EQ(plain.Title, "");
  }
}

}  // namespace
}  // namespace zelvo
