// Every tag and picture through zelvo-convert: sources tagged by independent tools (mutagen,
// ffmpeg) in every source form the program reads, converted into each target format, read back by mutagen and ffprobe (never by TagLib, which the program writes with).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "TagToolSupport.h"
#include "TestSupport.h"

namespace zelvo::tagtest {
namespace {

// A source: the tool and tag form that write it, and its fields in one vocabulary, track
// and disc always as number and total.
struct MatrixSource {
  std::string Name;   // also the file's base name
  std::string Kind;   // tagtool's form, or "info" (ffmpeg writes RIFF INFO)
  std::string Muxer;
  std::string Ext;
  Fields Tags;
  bool Pictures = true;
};

// The texts every full source carries: Cyrillic and Japanese, several values of a key,
// MusicBrainz, ReplayGain and a custom key.
Fields FullTags(bool SeveralArtists) {
  Fields f = {
      {"TITLE", {"Песня о тревожной молодости"}},
      {"ARTIST", {"Исполнитель"}},
      {"ALBUM", {"アルバム・タイトル"}},
      {"ALBUMARTIST", {"Группа"}},
      {"GENRE", {"Рок"}},
      {"DATE", {"2003-05-17"}},
      {"TRACKNUMBER", {"3"}}, {"TRACKTOTAL", {"11"}},
      {"DISCNUMBER", {"1"}}, {"DISCTOTAL", {"2"}},
      {"COMPOSER", {"作曲家"}},
      {"COMMENT", {"Комментарий"}},
      {"BPM", {"120"}},
      {"MUSICBRAINZ_ALBUMID", {"9e873859-8aa4-4790-b985-5a953e8ef628"}},
      {"REPLAYGAIN_TRACK_GAIN", {"-6.20 dB"}},
      {"MY_FIELD", {"своё значение"}},
  };
  if (SeveralArtists) f["ARTIST"].push_back("アーティスト");
  return f;
}

std::vector<MatrixSource> Sources() {
  // ID3v2.3 joins several values into one text, ASF keeps one author and no track total.
  Fields asf = FullTags(false);
  asf.erase("TRACKTOTAL");
  return {
      {"id3v23", "id3v23", "mp3", "mp3", FullTags(false)},
      {"id3v24", "id3v24", "mp3", "mp3", FullTags(true)},
      {"flac", "flac", "flac", "flac", FullTags(true)},
      {"vorbis", "ogg", "ogg", "ogg", FullTags(true)},
      {"opus", "opus", "opus", "opus", FullTags(true)},
      {"asf", "asf", "asf", "wma", asf},
      {"mp4", "mp4", "ipod", "m4a", FullTags(true)},
      {"info", "info", "wav", "wav",
       {{"TITLE", {"Песня"}}, {"ARTIST", {"アーティスト"}}, {"ALBUM", {"Альбом"}}, {"GENRE", {"Рок"}},
        {"DATE", {"2003-05-17"}}, {"COMMENT", {"Комментарий"}}, {"TRACKNUMBER", {"7"}}},
       false},
  };
}

std::string JsonText(const std::string& Text) {
  std::string out = "\"";
  for (char c : Text) out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return out + "\"";
}

std::string First(const Fields& F, const std::string& Key) {
  const auto it = F.find(Key);
  return it == F.end() || it->second.empty() ? std::string() : it->second.front();
}

std::string Slashed(const std::string& Number, const std::string& Total) {
  return Total.empty() ? Number : Number + "/" + Total;
}

// tagtool's JSON for a source: the numbers in the form its format uses.
std::string SpecFor(const MatrixSource& S, const std::string& Dir) {
  Fields f = S.Tags;
  const bool vorbis = S.Kind == "flac" || S.Kind == "ogg" || S.Kind == "opus";
  if (!vorbis) {
    f["TRACKNUMBER"] = {Slashed(First(f, "TRACKNUMBER"), First(f, "TRACKTOTAL"))};
    f["DISCNUMBER"] = {Slashed(First(f, "DISCNUMBER"), First(f, "DISCTOTAL"))};
    f.erase("TRACKTOTAL");
    f.erase("DISCTOTAL");
  }
  std::string json = "{\"fields\": {";
  bool firstKey = true;
  for (const auto& [key, values] : f) {
    json += (firstKey ? "" : ", ") + JsonText(key) + ": [";
    for (size_t i = 0; i < values.size(); ++i) json += (i == 0 ? "" : ", ") + JsonText(values[i]);
    json += "]";
    firstKey = false;
  }
  json += "}, \"pictures\": [";
  json += "{\"type\": 3, \"mime\": \"image/png\", \"desc\": \"Обложка\", \"path\": " + JsonText(Dir + "/cover.png") + "}, ";
  json += "{\"type\": 4, \"mime\": \"image/jpeg\", \"desc\": \"裏表紙\", \"path\": " + JsonText(Dir + "/back.jpg") + "}";
  return json + "]}";
}

// Small real images, so every tool treats them as pictures.
void MakePictures(const std::string& Dir) {
  ASSERT_TRUE(Sh("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=16x16:duration=0.04 -frames:v 1 " +
                 Q(Dir + "/cover.png")));
  ASSERT_TRUE(Sh("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=24x16:duration=0.04 -frames:v 1 " +
                 Q(Dir + "/back.jpg")));
}

std::string PictureLine(int Type, const std::string& Mime, const std::string& Desc, const std::string& Path) {
  const std::string size = ShText("stat -c %s " + Q(Path));
  const std::string sum = ShText("sha256sum " + Q(Path) + " | cut -d' ' -f1");
  return std::to_string(Type) + " " + Mime + " " + Desc + " " + size.substr(0, size.find('\n')) + " " + sum.substr(0, 64);
}

void MakeSource(const MatrixSource& S, const std::string& Dir) {
  const std::string path = Dir + "/src/" + S.Name + "." + S.Ext;
  std::string codec = "-c:a pcm_s16le";
  if (S.Muxer == "mp3") codec = "-c:a libmp3lame -id3v2_version 0 -write_id3v1 0";
  if (S.Muxer == "asf") codec = "-c:a wmav2";
  if (S.Muxer == "ogg") codec = "-c:a libvorbis";
  if (S.Muxer == "opus") codec = "-c:a libopus";
  if (S.Muxer == "flac") codec = "-c:a flac";
  if (S.Muxer == "ipod") codec = "-c:a aac";
  std::string metadata;
  if (S.Kind == "info") {
    const std::map<std::string, std::string> names = {{"TITLE", "title"}, {"ARTIST", "artist"},
        {"ALBUM", "album"}, {"GENRE", "genre"}, {"DATE", "date"}, {"COMMENT", "comment"}, {"TRACKNUMBER", "track"}};
    for (const auto& [key, values] : S.Tags) metadata += " -metadata " + Q(names.at(key) + "=" + values.front());
  }
  ASSERT_TRUE(Sh("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:duration=0.4 -ac 2 -map_metadata -1 " +
                 std::string(S.Kind == "info" ? "" : "-fflags +bitexact ") + codec + metadata + " -f " + S.Muxer +
                 " " + Q(path)));
  if (S.Kind != "info") {
    ASSERT_TRUE(WriteTags(path, S.Kind, SpecFor(S, Dir)));
  }
}

struct MatrixTarget {
  std::string Format;  // -f
  std::string Ext;
};

std::string Joined(const Strings& Values) {
  std::string out;
  for (size_t i = 0; i < Values.size(); ++i) out += (i == 0 ? "" : "; ") + Values[i];
  return out;
}

// What the target must read back: every field of the source in the target's own form.
Fields Expected(const Fields& Source, const std::string& Format) {
  Fields f = Source;
  const std::string track = First(f, "TRACKNUMBER"), trackTotal = First(f, "TRACKTOTAL");
  const std::string disc = First(f, "DISCNUMBER"), discTotal = First(f, "DISCTOTAL");
  for (const char* key : {"TRACKNUMBER", "TRACKTOTAL", "DISCNUMBER", "DISCTOTAL"}) f.erase(key);
  if (Format == "mp3") {
    if (!track.empty()) f["TRACKNUMBER"] = {Slashed(track, trackTotal)};
    if (!disc.empty()) f["DISCNUMBER"] = {Slashed(disc, discTotal)};
  } else if (Format == "flac" || Format == "ogg" || Format == "opus") {
    // Opus keeps loudness as R128 gains: 1/256 dB towards -23 LUFS, 5 dB below ReplayGain's.
    if (Format == "opus" && f.count("REPLAYGAIN_TRACK_GAIN") != 0) {
      f.erase("REPLAYGAIN_TRACK_GAIN");
      f["R128_TRACK_GAIN"] = {"-2867"};  // (-6.20 - 5) * 256
    }
    if (!track.empty()) f["TRACKNUMBER"] = {track};
    if (!trackTotal.empty()) f["TRACKTOTAL"] = {trackTotal};
    if (!disc.empty()) f["DISCNUMBER"] = {disc};
    if (!discTotal.empty()) f["DISCTOTAL"] = {discTotal};
  } else if (Format == "wma") {
    if (!track.empty()) f["TRACKNUMBER"] = {track};
    if (!disc.empty()) f["DISCNUMBER"] = {Slashed(disc, discTotal)};
    for (const char* single : {"TITLE", "ARTIST", "COMMENT"}) {
      if (f.count(single) != 0) f[single] = {Joined(f[single])};
    }
  } else if (Format == "wav") {
    Fields info;
    for (const char* key : {"TITLE", "ARTIST", "ALBUM", "GENRE", "DATE", "COMMENT"})
      if (f.count(key) != 0) info[key] = {Joined(f[key])};
    if (!track.empty()) info["TRACKNUMBER"] = {track};
    return info;
  }
  return f;
}

// ffprobe's names of the RIFF INFO fields.
Fields ProbeInfo(const std::string& Path) {
  const std::map<std::string, std::string> keys = {{"TAG:title", "TITLE"}, {"TAG:artist", "ARTIST"},
      {"TAG:album", "ALBUM"}, {"TAG:genre", "GENRE"}, {"TAG:date", "DATE"}, {"TAG:comment", "COMMENT"},
      {"TAG:track", "TRACKNUMBER"}};
  Fields f;
  for (const auto& [name, value] : testing::ProbeFields(Path, "format_tags"))
    if (keys.count(name) != 0) f[keys.at(name)] = {value};
  return f;
}

std::string Convert(const std::string& Dir, const std::string& Args, int& Status) {
  const std::string out = ShText("cd " + Q(Dir) + " && " + Q(ZELVO_CONVERT) + " " + Args, &Status);
  return out;
}

// The "dropped" list of the JSON line of one source, as its raw text.
std::string DroppedOf(const std::string& JsonLines, const std::string& SourceName) {
  const size_t line = JsonLines.find("\"source\": \"src/" + SourceName + ".");
  if (line == std::string::npos) return "<no line>";
  const size_t at = JsonLines.find("\"dropped\": [", line);
  const size_t end = JsonLines.find(']', at);
  return at == std::string::npos || end == std::string::npos ? "<no dropped>" : JsonLines.substr(at + 12, end - at - 12);
}

void PrintTo(const MatrixTarget& t, std::ostream* os) { *os << t.Format; }

class MetadataMatrix : public ::testing::TestWithParam<MatrixTarget> {};

TEST_P(MetadataMatrix, EveryFieldAndPictureTheTargetHolds) {
  const MatrixTarget& target = GetParam();
  const std::string dir = FreshTestDir("matrix_" + target.Format);
  ASSERT_TRUE(Sh("mkdir -p " + Q(dir + "/src") + " " + Q(dir + "/out")));
  MakePictures(dir);
  const std::vector<MatrixSource> sources = Sources();
  for (const MatrixSource& s : sources) MakeSource(s, dir);
  const Strings pictures = {PictureLine(3, "image/png", "Обложка", dir + "/cover.png"),
                            PictureLine(4, "image/jpeg", "裏表紙", dir + "/back.jpg")};

  int status = -1;
  const std::string json = Convert(dir, "--json -j 2 -f " + target.Format + " -o out src", status);
  ASSERT_EQ(status, 0) << json;

  for (const MatrixSource& s : sources) {
    SCOPED_TRACE(s.Name + " -> " + target.Format);
    const std::string path = dir + "/out/" + s.Name + "." + target.Ext;
    const Fields want = Expected(s.Tags, target.Format);
    if (target.Format == "wav") {
      EXPECT_EQ(ProbeInfo(path), want);
      const std::string dropped = DroppedOf(json, s.Name);
      if (s.Pictures) {
        for (const char* key : {"\"ALBUMARTIST\"", "\"COMPOSER\"", "\"MY_FIELD\"", "\"REPLAYGAIN_TRACK_GAIN\"",
                                "\"DISCNUMBER\"", "\"PICTURE:Front Cover\""})
          EXPECT_NE(dropped.find(key), std::string::npos) << key << " in " << dropped;
        // MP4 covers are all front covers.
        EXPECT_EQ(dropped.find("\"PICTURE:Back Cover\"") != std::string::npos, s.Kind != "mp4") << dropped;
      } else {
        EXPECT_EQ(dropped, "");
      }
      continue;
    }
    const TReadTags read = ReadTags(path);
    for (const auto& [key, values] : want) EXPECT_EQ(read.Values(key), values) << key;
    if (!s.Pictures) {
      EXPECT_TRUE(read.Pictures.empty());
    } else if (s.Kind == "mp4") {
      // MP4 covers have no type or description: front covers, each kept whole (ID3v2 wants
      // the descriptions of one file's pictures to differ).
      ASSERT_EQ(read.Pictures.size(), 2u);
      EXPECT_EQ(read.Pictures[0], PictureLine(3, "image/png", "", dir + "/cover.png"));
      EXPECT_EQ(read.Pictures[1], PictureLine(3, "image/jpeg", target.Format == "mp3" ? " " : "", dir + "/back.jpg"));
    } else if (s.Kind == "asf") {
      // mutagen spreads an ASF file's pictures over two header objects, which readers visit
      // in different orders.
      Strings got = read.Pictures;
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, pictures);
    } else {
      EXPECT_EQ(read.Pictures, pictures);
    }
    const std::string dropped = DroppedOf(json, s.Name);
    if (target.Format == "wma" && s.Tags.count("TRACKTOTAL") != 0) {
      EXPECT_EQ(dropped, "\"TRACKTOTAL\"");
    } else {
      EXPECT_EQ(dropped, "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, MetadataMatrix,
                         ::testing::Values(MatrixTarget{"mp3", "mp3"}, MatrixTarget{"wma", "wma"},
                                           MatrixTarget{"wav", "wav"}, MatrixTarget{"ogg", "ogg"},
                                           MatrixTarget{"flac", "flac"}, MatrixTarget{"opus", "opus"}),
                         [](const ::testing::TestParamInfo<MatrixTarget>& info) { return info.param.Format; });

}  // namespace
}  // namespace zelvo::tagtest
