// Sources as the tools people tag with write them (lame, metaflac, vorbiscomment, opusenc,
// ffmpeg for M4A with a cover and for WMA), each in its own habits: picture types, several
// values, a track "03/11", fields kept outside the usual place. Converted into FLAC, which
// holds every key, and read back by mutagen: nothing the tool wrote may go missing, and
// nothing describing the source's encoder may arrive.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TagToolSupport.h"
#include "TestSupport.h"

namespace zelvo::tagtest {
namespace {

struct ToolSource {
  std::string Name;     // the source's file name
  std::string Command;  // makes it from in.wav (and cover.png, back.jpg) in the test's folder
  Fields Want;          // what the FLAC target reads back, every key
  Strings Pictures;     // "TYPE MIME DESC" of each picture, in order
};

std::vector<ToolSource> Sources() {
  const std::string ffmpeg = "ffmpeg -v error -nostdin -y -i in.wav ";
  return {
      {"lame.mp3",
       "lame --quiet --id3v2-only --id3v2-utf16 --tt 'Песня' --ta 'Исполнитель' --tl 'アルバム' --ty 2003 "
       "--tn 3/11 --tg Rock --tv 'TPE2=Группа' --tv 'TPOS=1/2' --tv 'TCOM=作曲家' "
       "--tv 'TXXX=MY_FIELD=своё значение' --ti cover.png in.wav lame.mp3",
       {{"TITLE", {"Песня"}}, {"ARTIST", {"Исполнитель"}}, {"ALBUM", {"アルバム"}}, {"DATE", {"2003"}},
        {"TRACKNUMBER", {"3"}}, {"TRACKTOTAL", {"11"}}, {"DISCNUMBER", {"1"}}, {"DISCTOTAL", {"2"}},
        {"GENRE", {"Rock"}}, {"ALBUMARTIST", {"Группа"}}, {"COMPOSER", {"作曲家"}}, {"MY_FIELD", {"своё значение"}}},
       {"0 image/png "}},  // lame files its picture as "other"
      {"metaflac.flac",
       "flac --silent -f in.wav -o metaflac.flac && metaflac --set-tag='TITLE=Песня' --set-tag='ARTIST=Исполнитель' "
       "--set-tag='ARTIST=アーティスト' --set-tag=TRACKNUMBER=3 --set-tag=TRACKTOTAL=11 "
       "--set-tag='REPLAYGAIN_TRACK_GAIN=-6.20 dB' --set-tag='MY_FIELD=своё значение' "
       "--import-picture-from='3|image/png|Обложка||cover.png' --import-picture-from='4|image/jpeg|裏表紙||back.jpg' "
       "metaflac.flac",
       {{"TITLE", {"Песня"}}, {"ARTIST", {"Исполнитель", "アーティスト"}}, {"TRACKNUMBER", {"3"}},
        {"TRACKTOTAL", {"11"}}, {"REPLAYGAIN_TRACK_GAIN", {"-6.20 dB"}}, {"MY_FIELD", {"своё значение"}}},
       {"3 image/png Обложка", "4 image/jpeg 裏表紙"}},
      {"vorbiscomment.ogg",
       "oggenc -Q in.wav -o vorbiscomment.ogg && vorbiscomment -w -t 'TITLE=Песня' -t 'ARTIST=Исполнитель' "
       "-t 'ARTIST=アーティスト' -t 'TRACKNUMBER=03/11' -t 'MY_FIELD=своё значение' vorbiscomment.ogg",
       {{"TITLE", {"Песня"}}, {"ARTIST", {"Исполнитель", "アーティスト"}}, {"TRACKNUMBER", {"03"}},
        {"TRACKTOTAL", {"11"}}, {"MY_FIELD", {"своё значение"}}},
       {}},
      {"opusenc.opus",
       "opusenc --quiet --title 'Песня' --artist 'Исполнитель' --artist 'アーティスト' --comment TRACKNUMBER=3 "
       "--comment R128_TRACK_GAIN=-2867 "
       "--comment 'MY_FIELD=своё значение' --picture '3|image/png|Обложка||cover.png' in.wav opusenc.opus",
       // An Opus R128 gain becomes ReplayGain's (5 dB louder reference).
       {{"TITLE", {"Песня"}}, {"ARTIST", {"Исполнитель", "アーティスト"}}, {"TRACKNUMBER", {"3"}},
        {"REPLAYGAIN_TRACK_GAIN", {"-6.20 dB"}}, {"MY_FIELD", {"своё значение"}}},
       {"3 image/png Обложка"}},
      {"ffmpeg-mp4.m4a",
       ffmpeg + "-i cover.png -map 0:a -map 1:v -c:a aac -c:v copy -disposition:v attached_pic "
                "-metadata title='Песня' -metadata artist='Исполнитель' -metadata album_artist='Группа' "
                "-metadata track=3/11 -metadata disc=1/2 -metadata date=2003-05-17 -metadata composer='作曲家' "
                "-metadata comment='Комментарий' -f ipod ffmpeg-mp4.m4a",
       {{"TITLE", {"Песня"}}, {"ARTIST", {"Исполнитель"}}, {"ALBUMARTIST", {"Группа"}}, {"TRACKNUMBER", {"3"}},
        {"TRACKTOTAL", {"11"}}, {"DISCNUMBER", {"1"}}, {"DISCTOTAL", {"2"}}, {"DATE", {"2003-05-17"}},
        {"COMPOSER", {"作曲家"}}, {"COMMENT", {"Комментарий"}}},
       {"3 image/png "}},  // MP4 covers have no type: front covers
      {"ffmpeg-asf.wma",
       ffmpeg + "-c:a wmav2 -metadata title='Песня' -metadata artist='Исполнитель' -metadata album_artist='Группа' "
                "-metadata track=3 -metadata disc=1/2 -metadata date=2003 -metadata composer='作曲家' "
                "-metadata comment='Комментарий' -metadata MY_FIELD='своё значение' ffmpeg-asf.wma",
       {{"TITLE", {"Песня"}}, {"ARTIST", {"Исполнитель"}}, {"ALBUMARTIST", {"Группа"}}, {"TRACKNUMBER", {"3"}},
        {"DISCNUMBER", {"1"}}, {"DISCTOTAL", {"2"}}, {"DATE", {"2003"}}, {"COMPOSER", {"作曲家"}},
        {"COMMENT", {"Комментарий"}}, {"MY_FIELD", {"своё значение"}}},
       {}},
  };
}

// The picture lines of TReadTags without their size and checksum.
Strings TypeMimeDesc(const Strings& Pictures) {
  Strings out;
  for (const std::string& p : Pictures) {
    const size_t sum = p.rfind(' ');
    const size_t size = sum == std::string::npos ? std::string::npos : p.rfind(' ', sum - 1);
    out.push_back(size == std::string::npos ? p : p.substr(0, size));
  }
  return out;
}

TEST(ToolTaggedSources, EveryFieldTheToolWroteReachesAFlacTarget) {
  const std::string dir = FreshTestDir();
  ASSERT_TRUE(Sh("cd " + Q(dir) + " && mkdir out && sox -n -r 44100 -c 2 -b 16 in.wav synth 0.4 sine 440 && "
                 "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=16x16:duration=0.04 -frames:v 1 cover.png && "
                 "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=24x16:duration=0.04 -frames:v 1 back.jpg"));
  const std::vector<ToolSource> sources = Sources();
  std::string names;
  for (const ToolSource& s : sources) {
    ASSERT_TRUE(Sh("cd " + Q(dir) + " && " + s.Command)) << s.Name;
    names += " " + Q(s.Name);
  }
  int status = -1;
  const std::string json =
      ShText("cd " + Q(dir) + " && " + Q(ZELVO_CONVERT) + " --json -j 2 -f flac -o out" + names, &status);
  ASSERT_EQ(status, 0) << json;
  EXPECT_EQ(json.find("\"dropped\": [\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"warning\": \""), std::string::npos) << json;

  for (const ToolSource& s : sources) {
    SCOPED_TRACE(s.Name);
    const std::string base = s.Name.substr(0, s.Name.find('.'));
    const TReadTags read = ReadTags(dir + "/out/" + base + ".flac");
    EXPECT_EQ(read.Fields, s.Want);
    EXPECT_EQ(TypeMimeDesc(read.Pictures), s.Pictures);
  }
  // Pictures arrive whole.
  const TReadTags flac = ReadTags(dir + "/out/metaflac.flac");
  const std::string cover = ShText("sha256sum " + Q(dir + "/cover.png") + " | cut -c1-64");
  ASSERT_EQ(flac.Pictures.size(), 2u);
  EXPECT_EQ(flac.Pictures[0].substr(flac.Pictures[0].size() - 64), cover.substr(0, 64));
}

}  // namespace
}  // namespace zelvo::tagtest
