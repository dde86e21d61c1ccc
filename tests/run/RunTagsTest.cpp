// Converted files keep the source's tags. Sources are tagged by ffmpeg; TagLib and ffprobe
// read what the run wrote.
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>
#include <taglib/infotag.h>
#include <taglib/tag.h>
#include <taglib/wavfile.h>

#include <filesystem>
#include <map>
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

TTagsRead ReadTag(const TagLib::Tag& tag) {
  TTagsRead t;
  t.Artist = tag.artist().to8Bit(true);
  t.Title = tag.title().to8Bit(true);
  t.Album = tag.album().to8Bit(true);
  t.Genre = tag.genre().to8Bit(true);
  t.Year = tag.year();
  t.Track = tag.track();
  return t;
}

// TagLib's generic tag of a WAV file is its ID3v2 chunk; the INFO list is asked for by name.
TTagsRead ReadWithTagLib(const std::string& path) {
  if (fs::path(path).extension() == ".wav") {
    TagLib::RIFF::WAV::File wav(path.c_str());
    return wav.isValid() && wav.hasInfoTag() ? ReadTag(*wav.InfoTag()) : TTagsRead{};
  }
  TagLib::FileRef f(path.c_str());
  if (f.isNull() || f.tag() == nullptr) return {};
  return ReadTag(*f.tag());
}

// Converts Source with the given format into a fresh folder and returns the target's path.
std::string ConvertOne(const std::string& Source, const std::string& Format, const std::string& OutDir) {
  fs::create_directories(OutDir);
  TConverterComponents components;
  TRecorder recorder;
  TConversionRun run({&components}, recorder);
  TRunSettings s;
  s.Format = TargetFormatByName(Format);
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

// Ogg Vorbis and FLAC targets carry the tags as comments, WAV targets as a RIFF INFO list.
TEST(RunTags, OggFlacAndWavTargetsGetTheTagsInTheirOwnForm) {
  const std::string dir = FreshTestDir();
  MakeTone(dir + "/tone.wav", 1);
  for (const char* ext : {"wav", "mp3"}) {
    ASSERT_TRUE(Sh("ffmpeg -v error -y -i " + Q(dir + "/tone.wav") + " -id3v2_version 3" +
                   " -metadata artist=Artist -metadata title='Заголовок' -metadata album=Album"
                   " -metadata date=1999 -metadata track=3 -metadata genre=Jazz " + Q(dir + "/tagged." + ext)));
  }
  const std::pair<const char*, const char*> cases[] = {{"wav", "OGG"}, {"wav", "FLAC"}, {"mp3", "WAV"}};
  for (const auto& [ext, format] : cases) {
    SCOPED_TRACE(format);
    const std::string target = ConvertOne(dir + "/tagged." + ext, format, dir + "/out-" + format);
    ASSERT_FALSE(target.empty());
    const TTagsRead t = ReadWithTagLib(target);
    EXPECT_EQ(t.Artist, "Artist");
    EXPECT_EQ(t.Title, "Заголовок");
    EXPECT_EQ(t.Album, "Album");
    EXPECT_EQ(t.Genre, "Jazz");
    EXPECT_EQ(t.Year, 1999u);
    EXPECT_EQ(t.Track, 3u);
    if (std::string(format) == "WAV") {
      EXPECT_EQ(ShText("ffprobe -v error -show_entries format_tags=title,track -of default=nw=1 " + Q(target)),
                "TAG:title=Заголовок\nTAG:track=3\n");
    }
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
    // The attributes' order in the file is the writers' business; their values are not.
    EXPECT_EQ(testing::Probe(target, "stream=codec_name"), "wmav2");
    const auto probed = testing::ProbeFields(target, "format_tags=artist,title,album,track");
    EXPECT_EQ(probed, (std::map<std::string, std::string>{
                          {"TAG:track", "7"}, {"TAG:artist", "Art Ist"}, {"TAG:album", "Album"}, {"TAG:title", "Песня № 1"}}));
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
  for (const char* format : {"MP3", "OGG", "FLAC", "WMA", "WAV"}) {
    SCOPED_TRACE(format);
    const std::string out = dir + "/out-" + format;
    fs::create_directories(out);
    TConverterComponents components;
    TRecorder recorder;
    TConversionRun run({&components}, recorder);
    TRunSettings s;
    s.Format = TargetFormatByName(format);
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

// What the target's format cannot hold is named in the result (the window words it in the
// entry's tooltip), is no warning, and the file counts as converted; with no tags, none are
// written.
TEST(RunTags, DroppedTagsAreNamedAndNoneWritesNone) {
  const std::string dir = FreshTestDir();
  const std::string source = dir + "/tagged.flac";
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(source) + " synth 0.5 sine 440"));
  testing::WriteFileBytes(dir + "/cover.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3});
  ASSERT_TRUE(Sh("metaflac --set-tag=TITLE=Песня --set-tag=ALBUMARTIST=Группа --import-picture-from=" +
                 Q("3|image/png||16x16x24|" + dir + "/cover.png") + " " + Q(source)));
  for (const TTagCopy copy : {TTagCopy::tcAll, TTagCopy::tcNone}) {
    const std::string out = dir + (copy == TTagCopy::tcAll ? "/all" : "/none");
    fs::create_directories(out);
    TConverterComponents components;
    TRecorder recorder;
    TConversionRun run({&components}, recorder);
    TRunSettings s;
    s.Format = TargetFormatByName("WAV");
    s.OutputFolder = out;
    s.OpenFolderAtEnd = false;
    s.Tags = copy;
    run.SetSettings(s);
    run.SetEntries({TRunEntry{source, "", ""}});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(RunToEnd(run));
    ASSERT_EQ(recorder.Results.size(), 1u);
    const TFileResult& r = recorder.Results[0];
    EXPECT_EQ(r.Outcome, TFileOutcome::foConverted);
    EXPECT_EQ(run.Status(0), TEntryStatus::esFinished);
    if (copy == TTagCopy::tcAll) {
      EXPECT_EQ(r.Dropped, (std::vector<std::string>{"ALBUMARTIST", "PICTURE:Front Cover"}));
      EXPECT_EQ(r.Warning, "");
      EXPECT_EQ(run.ErrorText(0), "");
      EXPECT_EQ(Probe(r.Target, "format_tags=title"), "Песня");
    } else {
      EXPECT_TRUE(r.Dropped.empty());
      EXPECT_EQ(run.ErrorText(0), "");
      EXPECT_EQ(Probe(r.Target, "format_tags=title"), "");
    }
  }
}

}  // namespace
}  // namespace zelvo
