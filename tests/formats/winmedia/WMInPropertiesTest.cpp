// TWMIn and TMP3In: tags and attributes, lengths, channel layouts and precision, format
// selection, seeking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Au_WinMedia.h"
#include "Au_smpeg.h"
#include "WinMediaFixtures.h"

namespace zelvo::test {
namespace {

// ---------------------------------------------------------------------------------------
// Tags and attributes.

struct TagCase {
  // File is a name handed to Fixture, which makes the file on first use; the other fields are the
  // expected tag texts, empty where the file carries no such tag.
  const char* File;
  const char16_t* Artist;
  const char16_t* Title;
  const char16_t* Album;
  const char16_t* Genre;
  const char* Track;
  const char* Year;
  const char16_t* Comment;  // from "Copyright", ID3v2 set only
};
// Lets gtest name a failing case by its file alone instead of dumping every field.
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.File; }

class WMInTags : public ::testing::TestWithParam<TagCase> {};

// Each expectation is checked on the ID3v2 view and again on the common view; the common view has
// no comment field, so Comment is compared only on the ID3v2 view. The WMA case goes through
// TMP3In as well, so its ASF attributes are read through the same accessors.
TEST_P(WMInTags, AttributesBecomeTags) {
  const TagCase& c = GetParam();
  TMP3In in;
  in.SetFileName(Fixture(c.File));
  TId3v2Tags& id3 = in.Id3v2Tags();  // opens the file
  EXPECT_EQ(id3.Artist(), c.Artist);
  EXPECT_EQ(id3.Title(), c.Title);
  EXPECT_EQ(id3.Album(), c.Album);
  EXPECT_EQ(id3.Genre(), c.Genre);
  EXPECT_EQ(id3.Track(), c.Track);
  EXPECT_EQ(id3.Year(), c.Year);
  EXPECT_EQ(id3.Comment(), c.Comment);
  const TCommonTags& common = in.CommonTags();
  EXPECT_EQ(common.Artist(), c.Artist);
  EXPECT_EQ(common.Title(), c.Title);
  EXPECT_EQ(common.Album(), c.Album);
  EXPECT_EQ(common.Genre(), c.Genre);
  EXPECT_EQ(common.Track(), c.Track);
  EXPECT_EQ(common.Year(), c.Year);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WMInTags,
    ::testing::Values(
        TagCase{"wmav2.wma", u"Иван Петров", u"Песня", u"Альбом", u"Rock", "7", "2019", u"(c) Zelvo"},
        TagCase{"id3v23.mp3", u"Иван Петров", u"Песня", u"Альбом", u"Rock", "7", "2019", u""},
        // A full ID3v2.4 recording date gives the year.
        TagCase{"id3v24.mp3", u"Мария", u"Вальс", u"Сборник", u"Jazz", "3/12", "2021", u"(c) 2021"},
        TagCase{"id3v1.mp3", u"John Smith", u"Old Song", u"Old Album", u"Blues", "4", "1999", u""},
        TagCase{"cbr.mp3", u"", u"", u"", u"", "", "", u""}),
    [](const auto& info) {
      // gtest parameter names may only hold letters, digits and underscores, so the dot is
      // replaced: "id3v23.mp3" becomes "id3v23_mp3".
      std::string name = info.param.File;
      return name.substr(0, name.find('.')) + "_" + name.substr(name.find('.') + 1);
    });

// Tags of the previous file do not stay on the component.
TEST(WMInTagsReuse, NextFileWithoutTagsClearsThem) {
  // The first file sets a title, so an empty title after switching to cbr.mp3 shows that the old
  // tags were dropped, not merely that the second file has none.
  TMP3In in;
  in.SetFileName(Fixture("id3v23.mp3"));
  EXPECT_EQ(in.Id3v2Tags().Title(), u"Песня");
  in.SetFileName(Fixture("cbr.mp3"));
  EXPECT_EQ(in.Id3v2Tags().Title(), u"");
  EXPECT_EQ(in.CommonTags().Artist(), u"");
}

struct RateCase {
  const char* File;
  bool Vbr;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.File; }
class WMInBitrate : public ::testing::TestWithParam<RateCase> {};

// Bitrate as ffprobe reports it for the file; IsVBR from the MP3's Xing header.
TEST_P(WMInBitrate, MatchesFfprobe) {
  const RateCase& c = GetParam();
  const std::string path = Fixture(c.File);
  const std::string probed = Shell("ffprobe -v error -show_entries format=bit_rate -of csv=p=0 " +
                                   Quote(path));
  TWMIn in;
  in.SetFileName(path);
  // ffprobe prints the bitrate as digits followed by a newline; strtoul stops at the newline, so
  // "128000\n" compares as 128000.
  EXPECT_EQ(in.Bitrate(), std::strtoul(probed.c_str(), nullptr, 10));
  EXPECT_EQ(in.IsVBR(), c.Vbr);
  EXPECT_TRUE(in.HasAudio());
  // Every fixture here is made by lame or ffmpeg, so IsProtected is expected false for each.
  EXPECT_FALSE(in.IsProtected());
}

INSTANTIATE_TEST_SUITE_P(Files, WMInBitrate,
                         ::testing::Values(RateCase{"cbr.mp3", false}, RateCase{"vbr.mp3", true},
                                           RateCase{"id3v23.mp3", false}, RateCase{"r48.mp3", true},
                                           RateCase{"wmav2.wma", false}));

// ---------------------------------------------------------------------------------------
// Lengths.

// A WMA file whose header says it plays exactly 2 seconds (the play duration field of its
// file properties object is set so).
std::string TwoSecondWma() {
  // The edited copy goes to its own file, so the shared wmav2.wma keeps its real header.
  const std::string path = FixtureDir() + "/two-seconds.wma";
  Bytes asf = ReadFileBytes(Fixture("wmav2.wma"));
  static const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  // Scans byte by byte for the 16-byte marker; the bound i + 96 < size keeps the 8-byte read at i
  // + 80 and the write at i + 64 inside the buffer. Only the first match is edited.
  for (size_t i = 0; i + 96 < asf.size(); ++i) {
    if (std::memcmp(&asf[i], kFileProperties, 16) != 0) continue;
    uint64_t prerollMs;
    std::memcpy(&prerollMs, &asf[i + 80], 8);
    // The preroll is read as milliseconds, and the written field is in 100-ns units with the
    // preroll counted in. A preroll of 3000 gives (2000 + 3000) * 10000 = 50,000,000, which leaves
    // a play time of 2 s.
    const uint64_t play = (2000 + prerollMs) * 10000;  // 100-ns units, preroll included
    std::memcpy(&asf[i + 64], &play, 8);
    WriteFileBytes(path, asf);
    return path;
  }
  // Reached only when no marker is found; the path is still returned, but nothing was written to
  // it.
  ADD_FAILURE() << "no file properties object";
  return path;
}

// ffprobe must read exactly 2.0 first, so an edit that did not take stops the test before the
// components are judged. TWMIn gives 2 s at 44100 Hz, which is 88200 frames, and 88200 * 4 bytes
// per 16-bit stereo frame is 352800. TMP3In reports 102900 frames on the same file, and its Size
// is likewise 102900 * 4.
TEST(WMInLength, TwoSecondsThroughWMInAndMP3In) {
  const std::string path = TwoSecondWma();
  const std::string probed =
      Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(path));
  ASSERT_EQ(std::strtod(probed.c_str(), nullptr), 2.0);
  TWMIn wm;
  wm.SetFileName(path);
  EXPECT_EQ(wm.TotalSamples(), 88200);
  EXPECT_EQ(wm.Size(), 352800);
  TMP3In mp3;
  mp3.SetFileName(path);
  EXPECT_EQ(mp3.TotalSamples(), 102900);
  EXPECT_EQ(mp3.Size(), 411600);
}

// TMP3In reports the length it decodes: libmpg123 counts the frames (the runtime's
// lengthened report is for files only the runtime reads, above).
TEST(WMInLength, Mp3LengthIsTheDecodedLength) {
  TMP3In in;
  in.SetFileName(Fixture("cbr.mp3"));
  // cbr.mp3 comes from the 2-second stereo44.wav, so 88200 frames; the decoded PCM must have that
  // length at 4 bytes per frame.
  EXPECT_EQ(in.TotalSamples(), 88200);
  EXPECT_EQ(ReadAllPcm(in).size(), 88200u * 4);
}

// ---------------------------------------------------------------------------------------
// Channel layouts and precision.

struct ChannelCase {
  const char* File;
  TChannelsNumber Request;
  bool Valid;
  uint32_t Channels;
  uint32_t Bits;
  const char* Reference;  // ffmpeg output options for the expected PCM; empty: not compared
};
void PrintTo(const ChannelCase& c, std::ostream* os) {
  *os << c.File << " request " << static_cast<int>(c.Request);
}
class WMInChannels : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(WMInChannels, RequestGivesLayout) {
  const ChannelCase& c = GetParam();
  const std::string path = Fixture(c.File);
  TWMIn in;
  in.SetFileName(path);
  in.SetOutputChannels(c.Request);
  // Any request other than cnMonoOrStereo forces high precision on, which is why each valid case
  // of that kind expects 24 bits.
  if (c.Request != TChannelsNumber::cnMonoOrStereo) {
    EXPECT_TRUE(in.HighPrecision());
  }
  EXPECT_EQ(in.Valid(), c.Valid);
  if (!c.Valid) {
    // Nothing, rather than PCM of a layout that was not asked for.
    EXPECT_TRUE(ReadAllPcm(in).empty());
    return;
  }
  EXPECT_EQ(in.Channels(), c.Channels);
  EXPECT_EQ(in.BitsPerSample(), c.Bits);
  // Only an empty Reference skips the comparison; " " is not empty, so it is compared against
  // ffmpeg's decoding with no extra options, at the source's own layout.
  if (*c.Reference == 0) return;
  // 24-bit cases compare against s24le, 3 bytes per sample, so byte equality checks the full
  // precision and not just the top 16 bits.
  const std::string sampleFormat = c.Bits == 24 ? "s24le" : "s16le";
  const Bytes ref = FfmpegDecode(path, sampleFormat, c.Reference);
  const Bytes ours = ReadAllPcm(in);
  // -1 means equal in both content and length; on failure the two sizes show whether one side was
  // only cut short.
  EXPECT_EQ(FirstDifference(ours, ref), -1) << ours.size() << " vs " << ref.size();
}

using CN = TChannelsNumber;
// six.wma has six channels. cnMonoOrStereo folds it to two at 16 bits, checked against ffmpeg's
// own "-ac 2" downmix, while cnMaxAvailable and cn5dot1 keep all six at 24 bits. A request for
// more channels than the source has (5.1 from mono or stereo, 7.1 from six) is invalid.
INSTANTIATE_TEST_SUITE_P(
    Sources, WMInChannels,
    ::testing::Values(
        ChannelCase{"wmav2mono.wma", CN::cnMonoOrStereo, true, 1, 16, ""},
        ChannelCase{"wmav2mono.wma", CN::cnMaxAvailable, true, 1, 24, ""},
        ChannelCase{"wmav2mono.wma", CN::cn5dot1, false, 0, 0, ""},
        ChannelCase{"wmav2.wma", CN::cnMonoOrStereo, true, 2, 16, ""},
        ChannelCase{"wmav2.wma", CN::cnMaxAvailable, true, 2, 24, " "},
        ChannelCase{"wmav2.wma", CN::cn5dot1, false, 0, 0, ""},
        ChannelCase{"wmav2.wma", CN::cn7dot1, false, 0, 0, ""},
        // Six channels fold down to stereo unless more are asked for.
        ChannelCase{"six.wma", CN::cnMonoOrStereo, true, 2, 16, "-ac 2"},
        ChannelCase{"six.wma", CN::cnMaxAvailable, true, 6, 24, " "},
        ChannelCase{"six.wma", CN::cn5dot1, true, 6, 24, " "},
        ChannelCase{"six.wma", CN::cn7dot1, false, 0, 0, ""}));

TEST(WMInPrecision, HighPrecisionGivesTheSourcesFullPrecisionAtItsLayout) {
  TWMIn in;
  in.SetFileName(Fixture("wmav2.wma"));
  EXPECT_EQ(in.BitsPerSample(), 16u);
  in.SetHighPrecision(true);  // reopens the open input
  EXPECT_EQ(in.BitsPerSample(), 24u);
  EXPECT_EQ(in.Channels(), 2u);
  // 6 bytes per frame: 2 channels of 3-byte samples.
  EXPECT_EQ(in.Size(), in.TotalSamples() * 6);
  in.SetHighPrecision(false);
  EXPECT_EQ(in.BitsPerSample(), 16u);
}

// No file is opened here. SetHighPrecision(false) has no effect while cn7dot1 is requested, and
// takes effect once cnMonoOrStereo is back.
TEST(WMInPrecision, HighPrecisionIsFixedWhileALayoutIsRequested) {
  TWMIn in;
  in.SetOutputChannels(TChannelsNumber::cn7dot1);
  EXPECT_TRUE(in.HighPrecision());
  in.SetHighPrecision(false);
  EXPECT_TRUE(in.HighPrecision());
  in.SetOutputChannels(TChannelsNumber::cnMonoOrStereo);
  in.SetHighPrecision(false);
  EXPECT_FALSE(in.HighPrecision());
}

// ---------------------------------------------------------------------------------------
// Format enumeration and selection.

TEST(WMInFormats, EnumerationFollowsHighPrecision) {
  // With high precision off, only the folded 2-channel 16-bit format is listed; with it on, four
  // are listed. Indexes outside 0..3, such as -1 and 4, give a spec with Channels 0 instead of
  // failing.
  TWMIn in;
  EXPECT_EQ(in.FormatsCount(), 0u);  // no file yet
  in.SetFileName(Fixture("six.wma"));
  EXPECT_EQ(in.FormatsCount(), 1u);
  const TWMAFormatSpec plain = in.GetFormatSpec(0);
  EXPECT_EQ(plain.Channels, 2u);
  EXPECT_EQ(plain.BitsPerSample, 16u);
  EXPECT_EQ(plain.SampleRate, 48000u);
  in.SetHighPrecision(true);
  EXPECT_EQ(in.FormatsCount(), 4u);
  const TWMAFormatSpec last = in.GetFormatSpec(3);
  EXPECT_EQ(last.Channels, 6u);
  EXPECT_EQ(last.BitsPerSample, 24u);
  const TWMAFormatSpec none = in.GetFormatSpec(-1);
  EXPECT_EQ(none.Channels, 0u);
  EXPECT_EQ(in.GetFormatSpec(4).Channels, 0u);
}

TEST(WMInFormats, SelectingAFormatChangesWhatIsRead) {
  TWMIn in;
  in.SetFileName(Fixture("six.wma"));
  in.SetHighPrecision(true);
  in.SetFormatSelected(3);
  EXPECT_EQ(in.FormatSelected(), 3);
  EXPECT_EQ(in.Channels(), 6u);
  EXPECT_EQ(in.BitsPerSample(), 24u);
  // 18 bytes per frame: 6 channels of 3-byte samples.
  EXPECT_EQ(in.Size(), in.TotalSamples() * 18);
  in.SetFormatSelected(-2);  // the first format, discrete output forced on
  EXPECT_EQ(in.FormatSelected(), 0);
  EXPECT_EQ(in.Channels(), 2u);
  EXPECT_EQ(in.BitsPerSample(), 16u);
  in.SetFormatSelected(-5);  // nothing
  // The selection and layout after -5 are the ones -2 set just before.
  EXPECT_EQ(in.FormatSelected(), 0);
  EXPECT_EQ(in.Channels(), 2u);
}

// ---------------------------------------------------------------------------------------
// Seeking: the data after a seek is the reference's data at the target, within one packet.

struct SeekCase {
  const char* File;
  // Mp3Component reads the file through TMP3In instead of TWMIn; Packet serves both as the
  // tolerance for the landing and as the unit for the skip and search widths below.
  bool Mp3Component;
  int64_t Target;  // frame
  int64_t Packet;  // frames per packet of the codec
};
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.File << " @" << c.Target; }
class WMInSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(WMInSeek, LandsWithinOnePacket) {
  const SeekCase& c = GetParam();
  const std::string path = Fixture(c.File);
  // The reference is the whole file decoded by ffmpeg as s16le, 4 bytes per stereo frame; the
  // comparison below reads the component's output the same way.
  const Bytes ref = FfmpegDecode(path);
  std::unique_ptr<TWMIn> in =
      c.Mp3Component ? std::make_unique<TMP3In>() : std::make_unique<TWMIn>();
  in->SetFileName(path);
  in->Init();
  ASSERT_TRUE(in->Seek(c.Target));
  Bytes got;
  // Collects at least 16384 frames (65536 bytes); a zero-byte reply ends the loop early, and the
  // ASSERT below then fails.
  while (got.size() < 16384 * 4) {
    uint8_t* data = nullptr;
    uint32_t bytes = 4096;
    in->GetData(data, bytes);
    if (bytes == 0) break;
    got.insert(got.end(), data, data + bytes);
  }
  in->Flush();
  ASSERT_GE(got.size(), 16384u * 4);
  // Skip the first packets (a decoder starting cold may differ), then find where the rest
  // sits in the reference.
  const int64_t skip = 2 * c.Packet;
  const int64_t span = 4096;
  // Returns the i-th 16-bit sample of interleaved data, so index 2 * frame is that frame's first
  // channel.
  auto sample = [](const Bytes& b, int64_t i) {
    int16_t v;
    std::memcpy(&v, &b[static_cast<size_t>(i) * 2], 2);
    return v;
  };
  int64_t best = -1, bestError = INT64_MAX;
  // Each offset d sums absolute differences over span frames (8192 samples). The inner loop stops
  // once the sum reaches the best so far, because that offset can no longer win. Windows that
  // would run past either end of the reference are skipped.
  for (int64_t d = -3 * c.Packet; d <= 3 * c.Packet; ++d) {
    const int64_t start = c.Target + skip + d;
    if (start < 0 || static_cast<size_t>((start + span) * 4) > ref.size()) continue;
    int64_t error = 0;
    for (int64_t i = 0; i < span * 2 && error < bestError; ++i)
      error += std::abs(sample(ref, start * 2 + i) - sample(got, skip * 2 + i));
    if (error < bestError) {
      bestError = error;
      best = d;
    }
  }
  // If no window fitted, best stays -1 and bestError stays INT64_MAX, so the second check fails.
  // The bound span * 2 * 2 allows an average difference of 2 per sample.
  EXPECT_LE(std::abs(best), c.Packet) << "landed " << best << " frames off";
  EXPECT_LE(bestError, span * 2 * 2) << "no match near the target";
}

// The targets include two off a whole second (+123, +77), one near the start at 1000, and one read
// from an MP3 file through TWMIn; WMA packets are 2048 frames, MP3 packets 1152.
INSTANTIATE_TEST_SUITE_P(Files, WMInSeek,
                         ::testing::Values(SeekCase{"long.mp3", true, 44100 * 5 + 123, 1152},
                                           SeekCase{"long.mp3", true, 1000, 1152},
                                           SeekCase{"long.mp3", false, 44100 * 3, 1152},
                                           SeekCase{"long.wma", false, 44100 * 4 + 77, 2048}));

}  // namespace
}  // namespace zelvo::test
