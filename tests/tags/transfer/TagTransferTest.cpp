// The tag transfer step on its own: sources tagged by mutagen, bare targets made by ffmpeg
// under a temporary-looking name, the result read back by mutagen and ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TagToolSupport.h"
#include "TagTransfer.h"
#include "TestSupport.h"

namespace zelvo::tagtest {
namespace {

// Untagged sound in the format given (ffmpeg's muxer name), whatever the name ends with.
void MakeBare(const std::string& Path, const std::string& Muxer) {
  // The codec follows the muxer and falls back to 16-bit PCM for WAV. MP3 gets no ID3v2 and no
  // ID3v1, `-map_metadata -1` drops inherited metadata, and bitexact keeps ffmpeg's encoder tag
  // out, so the file starts with no tags.
  std::string codec = "-c:a pcm_s16le";
  if (Muxer == "mp3") codec = "-c:a libmp3lame -id3v2_version 0 -write_id3v1 0";
  if (Muxer == "asf") codec = "-c:a wmav2";
  if (Muxer == "ogg") codec = "-c:a libvorbis";
  if (Muxer == "flac") codec = "-c:a flac";
  if (Muxer == "ipod") codec = "-c:a aac";
  if (Muxer == "opus") codec = "-c:a libopus";
  ASSERT_TRUE(Sh("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:duration=0.3 -ac 2 "
                 "-map_metadata -1 -fflags +bitexact " + codec + " -f " + Muxer + " " + Q(Path)));
}

// Fills Size bytes with the pattern i*7+3 mod 256 (for example, i=40 gives 283, stored as 27),
// then overwrites the start with a PNG signature or a JPEG start marker so tag readers take it as
// that image type. Size must be at least the length of that head (8 or 4 bytes). Returns the
// file's SHA-256 as 64 hex characters, to compare with what ReadTags reports.
std::string MakePicture(const std::string& Path, size_t Size, bool Png) {
  std::vector<uint8_t> bytes(Size);
  for (size_t i = 0; i < Size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::vector<uint8_t> head = Png ? std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}
                                        : std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0};
  std::copy(head.begin(), head.end(), bytes.begin());
  testing::WriteFileBytes(Path, bytes);
  return ShText("sha256sum " + Q(Path) + " | cut -d' ' -f1").substr(0, 64);
}

// Linear search, used where the Dropped list's order is not part of the check.
bool Contains(const Strings& List, const std::string& Item) {
  return std::find(List.begin(), List.end(), Item) != List.end();
}

// Track, TrackTotal, Disc and DiscTotal hold the values mutagen must read back for each key, and
// an empty list means the key must be absent. Dropped is compared as an exact, ordered list.
struct NumberCase {
  const char* Name;
  const char* SourceKind;  // tagtool's tag form of the source
  const char* SourceMuxer;
  const char* SourceExt;
  const char* Fields;      // the source's number fields, as tagtool JSON
  TTagTarget Target;
  const char* TargetMuxer;
  Strings Track, TrackTotal, Disc, DiscTotal;
  Strings Dropped;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.Name; }

class TrackAndDisc : public ::testing::TestWithParam<NumberCase> {};

// Each target format gets the numbers in its own form, whichever form the source used.
TEST_P(TrackAndDisc, TakeTheTargetsForm) {
  const NumberCase& c = GetParam();
  const std::string dir = FreshTestDir(std::string("TrackAndDisc_") + c.Name);
  // The target's name has no audio extension, so the transfer must go by c.Target rather than the
  // file name.
  const std::string source = dir + "/source." + c.SourceExt, target = dir + "/.target.part";
  MakeBare(source, c.SourceMuxer);
  ASSERT_TRUE(WriteTags(source, c.SourceKind, std::string("{\"fields\": {") + c.Fields + "}}"));
  MakeBare(target, c.TargetMuxer);

  const TTagTransferResult result = TransferTags(source, target, c.Target);
  ASSERT_EQ(result.Error, "");
  // ffprobe reads the RIFF INFO track, which holds only a number, so only Track's first value is
  // checked; every WAV case gives one.
  if (c.Target == TTagTarget::ttWAV) {
    EXPECT_EQ(testing::Probe(target, "format_tags=track"), c.Track.at(0));
  } else {
    const TReadTags read = ReadTags(target);
    EXPECT_EQ(read.Values("TRACKNUMBER"), c.Track);
    EXPECT_EQ(read.Values("TRACKTOTAL"), c.TrackTotal);
    EXPECT_EQ(read.Values("DISCNUMBER"), c.Disc);
    EXPECT_EQ(read.Values("DISCTOTAL"), c.DiscTotal);
  }
  // Dropped is compared in order, so the transfer must report names in a stable sequence.
  EXPECT_EQ(result.Dropped, c.Dropped);
}

// kSlashed is the ID3/MP4 "number/total" form; kSeparate is the Vorbis form with a zero-padded
// "03". The cases show the padding is kept ("03/11" in MP3, "03" in WMA) and slashes are split for
// Vorbis targets.
const char* const kSlashed = R"("TRACKNUMBER": ["3/11"], "DISCNUMBER": ["1/2"])";
const char* const kSeparate = R"("TRACKNUMBER": ["03"], "TRACKTOTAL": ["11"], "DISCNUMBER": ["1"], "DISCTOTAL": ["2"])";

// VorbisToWma drops TRACKTOTAL, which ASF has no place for, while its disc stays "1/2". Id3ToWav
// keeps only the track number and names the other three number keys as dropped.
INSTANTIATE_TEST_SUITE_P(
    Forms, TrackAndDisc,
    ::testing::Values(
        NumberCase{"Id3ToMp3", "id3v24", "mp3", "mp3", kSlashed, TTagTarget::ttMP3, "mp3",
                   {"3/11"}, {}, {"1/2"}, {}, {}},
        NumberCase{"VorbisToMp3", "flac", "flac", "flac", kSeparate, TTagTarget::ttMP3, "mp3",
                   {"03/11"}, {}, {"1/2"}, {}, {}},
        NumberCase{"Id3ToFlac", "id3v23", "mp3", "mp3", kSlashed, TTagTarget::ttFLAC, "flac",
                   {"3"}, {"11"}, {"1"}, {"2"}, {}},
        NumberCase{"Id3ToOgg", "id3v24", "mp3", "mp3", kSlashed, TTagTarget::ttOGG, "ogg",
                   {"3"}, {"11"}, {"1"}, {"2"}, {}},
        NumberCase{"VorbisToWma", "ogg", "ogg", "ogg", kSeparate, TTagTarget::ttWMA, "asf",
                   {"03"}, {}, {"1/2"}, {}, {"TRACKTOTAL"}},
        NumberCase{"Id3ToWav", "id3v24", "mp3", "mp3", kSlashed, TTagTarget::ttWAV, "wav",
                   {"3"}, {}, {}, {}, {"TRACKTOTAL", "DISCTOTAL", "DISCNUMBER"}},
        NumberCase{"Mp4ToMp3", "mp4", "ipod", "m4a", kSlashed, TTagTarget::ttMP3, "mp3",
                   {"3/11"}, {}, {"1/2"}, {}, {}}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.Name); });

// A WAV target keeps what RIFF INFO holds (several values joined), names everything else as
// dropped, and the source is left as it was.
TEST(TagTransfer, WavTargetNamesWhatInfoCannotHold) {
  const std::string dir = FreshTestDir();
  const std::string source = dir + "/source.flac", target = dir + "/.t.part";
  MakeBare(source, "flac");
  // The picture exists only to be dropped: RIFF INFO has no place for it, so it must show up as
  // "PICTURE:Front Cover".
  MakePicture(dir + "/cover.png", 900, true);
  ASSERT_TRUE(WriteTags(source, "flac", R"({"fields": {
      "TITLE": ["Песня"], "ARTIST": ["Исполнитель", "アーティスト"], "ALBUMARTIST": ["Группа"],
      "DATE": ["2003-05-17"], "COMMENT": ["коммент"], "MY_FIELD": ["x"]},
      "pictures": [{"type": 3, "mime": "image/png", "desc": "", "path": ")" + dir + R"(/cover.png"}]})"));
  // A checksum of the source before transfer, to show the transfer writes only to the target.
  const std::string sourceSum = ShText("md5sum < " + Q(source));
  MakeBare(target, "wav");

  const TTagTransferResult result = TransferTags(source, target, TTagTarget::ttWAV);
  ASSERT_EQ(result.Error, "");
  const auto probed = testing::ProbeFields(target, "format_tags");
  EXPECT_EQ(probed.at("TAG:title"), "Песня");
  // INFO holds one text per key, so the two artists arrive joined with "; ".
  EXPECT_EQ(probed.at("TAG:artist"), "Исполнитель; アーティスト");
  EXPECT_EQ(probed.at("TAG:date"), "2003-05-17");
  EXPECT_EQ(probed.at("TAG:comment"), "коммент");
  for (const char* dropped : {"ALBUMARTIST", "MY_FIELD", "PICTURE:Front Cover"})
    EXPECT_TRUE(Contains(result.Dropped, dropped)) << dropped;
  EXPECT_FALSE(Contains(result.Dropped, "TITLE"));
  EXPECT_EQ(ShText("md5sum < " + Q(source)), sourceSum);
  // sox parsing the file into the null output shows the INFO chunk left the WAV readable.
  EXPECT_TRUE(Sh("sox " + Q(target) + " -n")) << "the WAV file still reads";
}

// ReplayGain into Opus becomes R128 gains (5 dB lower reference, 1/256 dB steps); the peaks
// and the reference loudness have no Opus form and are named; a gain without a number is
// named, not guessed.
TEST(TagTransfer, ReplayGainIntoOpusBecomesR128) {
  const std::string dir = FreshTestDir();
  const std::string source = dir + "/source.flac", target = dir + "/.t.part";
  MakeBare(source, "flac");
  ASSERT_TRUE(WriteTags(source, "flac", R"({"fields": {"TITLE": ["t"],
      "REPLAYGAIN_TRACK_GAIN": ["-6.20 dB"], "REPLAYGAIN_TRACK_PEAK": ["0.988"],
      "REPLAYGAIN_ALBUM_GAIN": ["+2.5 dB"], "REPLAYGAIN_REFERENCE_LOUDNESS": ["89.0 dB"]}})"));
  MakeBare(target, "opus");
  TTagTransferResult result = TransferTags(source, target, TTagTarget::ttOpus);
  ASSERT_EQ(result.Error, "");
  TReadTags read = ReadTags(target);
  // Track: (-6.20 - 5) * 256 = -2867.2, written as -2867. Album: (2.5 - 5) * 256 = -640.
  EXPECT_EQ(read.Values("R128_TRACK_GAIN"), Strings{"-2867"});
  EXPECT_EQ(read.Values("R128_ALBUM_GAIN"), Strings{"-640"});
  for (const char* gone : {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_TRACK_PEAK"})
    EXPECT_TRUE(read.Values(gone).empty()) << gone;
  // Both gains are converted, so only the peak and the reference loudness are named, in this
  // order.
  EXPECT_EQ(result.Dropped, (Strings{"REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_REFERENCE_LOUDNESS"}));

  const std::string wordy = dir + "/wordy.flac";
  MakeBare(wordy, "flac");
  // "loud" has no number to convert, so the gain must be dropped rather than turned into an R128
  // value.
  ASSERT_TRUE(WriteTags(wordy, "flac", R"({"fields": {"REPLAYGAIN_TRACK_GAIN": ["loud"]}})"));
  // The target is made bare again so the R128 gain from the first transfer cannot satisfy the
  // check below.
  MakeBare(target, "opus");
  result = TransferTags(wordy, target, TTagTarget::ttOpus);
  EXPECT_EQ(result.Dropped, Strings{"REPLAYGAIN_TRACK_GAIN"});
  EXPECT_TRUE(ReadTags(target).Values("R128_TRACK_GAIN").empty());
}

// A picture over 16 MiB is left out with a warning; the others still arrive whole.
TEST(TagTransfer, OversizedPictureLeftOutWithAWarning) {
  const std::string dir = FreshTestDir();
  const std::string source = dir + "/source.mp3", target = dir + "/.t.part";
  MakeBare(source, "mp3");
  // One byte past kMaxPictureBytes, the smallest size that must be refused.
  MakePicture(dir + "/big.jpg", kMaxPictureBytes + 1, false);
  const std::string smallSum = MakePicture(dir + "/small.png", 2000, true);
  ASSERT_TRUE(WriteTags(source, "id3v24", R"({"fields": {"TITLE": ["t"]}, "pictures": [
      {"type": 3, "mime": "image/jpeg", "desc": "big", "path": ")" + dir + R"(/big.jpg"},
      {"type": 4, "mime": "image/png", "desc": "small", "path": ")" + dir + R"(/small.png"}]})"));
  MakeBare(target, "flac");

  const TTagTransferResult result = TransferTags(source, target, TTagTarget::ttFLAC);
  ASSERT_EQ(result.Error, "");
  // The line is "TYPE MIME DESC SIZE SHA256"; the small picture keeps its type 4, its description
  // and all 2000 bytes.
  EXPECT_EQ(ReadTags(target).Pictures, Strings{"4 image/png small 2000 " + smallSum});
  ASSERT_EQ(result.Warnings.size(), 1u);
  EXPECT_NE(result.Warnings[0].find("larger than 16 MiB"), std::string::npos) << result.Warnings[0];
  // The refused picture is named by its type: 3 is reported as Front Cover.
  EXPECT_EQ(result.Dropped, Strings{"PICTURE:Front Cover"});
}

// A source whose tags TagLib cannot read leaves the target untouched, without an error; a
// target that is not of the format named is left as it is, with a warning.
TEST(TagTransfer, UnreadableSourceOrTargetOfAnotherFormat) {
  const std::string dir = FreshTestDir();
  const std::string tagged = dir + "/tagged.ogg", raw = dir + "/raw.aac", target = dir + "/.t.part";
  MakeBare(tagged, "ogg");
  ASSERT_TRUE(WriteTags(tagged, "ogg", R"({"fields": {"TITLE": ["t"]}})"));
  // A raw ADTS stream carries no tag container for TagLib to read, so it serves as an unreadable
  // source.
  ASSERT_TRUE(Sh("ffmpeg -v error -nostdin -y -f lavfi -i sine=duration=0.3 -c:a aac -f adts " + Q(raw)));
  MakeBare(target, "wav");
  const std::string before = ShText("md5sum < " + Q(target));

  // With nothing readable there is nothing to write or drop, and that is not an error.
  TTagTransferResult result = TransferTags(raw, target, TTagTarget::ttWAV);
  EXPECT_EQ(result.Error, "");
  EXPECT_TRUE(result.Dropped.empty());
  // The target is WAV but named as Ogg, so the transfer leaves it alone with exactly one warning.
  result = TransferTags(tagged, target, TTagTarget::ttOGG);
  EXPECT_EQ(result.Error, "");
  EXPECT_EQ(result.Warnings.size(), 1u);
  // A source that does not exist is also handled without an error.
  result = TransferTags(dir + "/missing.flac", target, TTagTarget::ttWAV);
  EXPECT_EQ(result.Error, "");
  // None of the three calls may have changed a byte of the target.
  EXPECT_EQ(ShText("md5sum < " + Q(target)), before);
}

}  // namespace
}  // namespace zelvo::tagtest
