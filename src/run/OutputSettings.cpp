/*
 * Maps the window's bitrate and channel texts to the writers' settings, and copies a source's tags
 * into the target format's own tag sets. Both lists' items and both parsers come from the same
 * tables, so every listed text parses. ConfigureOutput checks the texts and sets up only the
 * writer of the chosen format. CopyTags builds fresh tag sets from the common tags and hands them
 * to that writer.
 */
#include "OutputSettings.h"

#include <charconv>

#include "AnsiCodePage.h"

namespace zelvo {

namespace {

struct TBitRateRow {
  const char* Text;
  TMP3BitRate Value;
};

// mbr48 and mbr144 are never offered.
constexpr TBitRateRow kBitRates[] = {
    {"32", TMP3BitRate::mbr32},   {"40", TMP3BitRate::mbr40},   {"56", TMP3BitRate::mbr56},
    {"64", TMP3BitRate::mbr64},   {"80", TMP3BitRate::mbr80},   {"96", TMP3BitRate::mbr96},
    {"112", TMP3BitRate::mbr112}, {"128", TMP3BitRate::mbr128}, {"160", TMP3BitRate::mbr160},
    {"192", TMP3BitRate::mbr192}, {"224", TMP3BitRate::mbr224}, {"256", TMP3BitRate::mbr256},
    {"320", TMP3BitRate::mbr320},
};

struct TModeRow {
  const char* Text;
  TMP3Mode Value;
};

constexpr TModeRow kModes[] = {
    {"Mono", TMP3Mode::mmMono},
    {"Dual", TMP3Mode::mmDual},
    {"Stereo", TMP3Mode::mmStereo},
    {"Joint Stereo", TMP3Mode::mmJointStereo},
};

// The leading decimal digits of a text ("3/12" gives 3); 0 when there are none.
unsigned LeadingNumber(const std::string& Text) {
  // from_chars reads digits only and stops at the first other character: " 2003-05" gives 2003.
  // With no digits, or a number too big for unsigned, value is left at 0.
  unsigned value = 0;
  const char* begin = Text.data();
  while (begin < Text.data() + Text.size() && *begin == ' ') ++begin;
  std::from_chars(begin, Text.data() + Text.size(), value);
  return value;
}

}  // namespace

const std::vector<std::string>& BitRateItems() {
  // Built once on first call; every call returns the same vector, in table order.
  static const std::vector<std::string> items = [] {
    std::vector<std::string> v;
    for (const auto& row : kBitRates) v.emplace_back(row.Text);
    return v;
  }();
  return items;
}

const std::vector<std::string>& ChannelItems() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> v;
    for (const auto& row : kModes) v.emplace_back(row.Text);
    return v;
  }();
  return items;
}

// The match is exact: "128 " or "128k" is not offered.
std::optional<TMP3BitRate> MP3BitRateFromText(const std::string& Text) {
  for (const auto& row : kBitRates)
    if (Text == row.Text) return row.Value;
  return std::nullopt;
}

std::optional<TMP3Mode> MP3ModeFromText(const std::string& Text) {
  for (const auto& row : kModes)
    if (Text == row.Text) return row.Value;
  return std::nullopt;
}

void ConfigureOutput(TConverterComponents& Components, TTargetFormat Format,
                     const std::string& BitRateText, const std::string& ChannelText,
                     TAuFileIn& Input) {
  switch (Format) {
    case TTargetFormat::tfMP3: {
      // The bitrate is checked before the mode, so when both texts are wrong the error names the
      // bitrate.
      const auto rate = MP3BitRateFromText(BitRateText);
      if (!rate) throw EAuException("the bitrate \"" + BitRateText + "\" is not offered");
      const auto mode = MP3ModeFromText(ChannelText);
      if (!mode) throw EAuException("the channel mode \"" + ChannelText + "\" is not offered");
      Components.MP3Out1.SetBitRate(*rate);
      Components.MP3Out1.SetMode(*mode);
      break;
    }
    case TTargetFormat::tfOGG: {
      // This check comes first because it guarantees that stoul below sees a listed number and
      // cannot throw.
      if (!MP3BitRateFromText(BitRateText))
        throw EAuException("the bitrate \"" + BitRateText + "\" is not offered");
      // The list's number is the nominal bitrate wanted; the encoder is driven by the
      // quality whose nominal bitrate for this source comes nearest.
      const float quality = VorbisQualityForBitrate(static_cast<uint32_t>(std::stoul(BitRateText)),
                                                    Input.SampleRate(), Input.Channels());
      // The writer is told to choose its bitrate itself, and the compression quality computed
      // above drives it.
      Components.VorbisOut1.SetDesiredNominalBitrate(TVorbisBitRate::brAutoSelect);
      Components.VorbisOut1.SetCompression(quality);
      break;
    }
    case TTargetFormat::tfFLAC:
      // The bitrate list does not apply to a lossless target. Level 5 with 4096-frame blocks
      // is the reference encoder's default, so files come out as other FLAC tools make them.
      Components.FLACOut1.SetCompressionLevel(5);
      Components.FLACOut1.SetBlockSize(4096);
      break;
    case TTargetFormat::tfWMA:
      // The list's number is the bitrate wanted; the writer takes the codec format nearest
      // to it (a number below 1000 is in kilobits per second).
      if (!MP3BitRateFromText(BitRateText))
        throw EAuException("the bitrate \"" + BitRateText + "\" is not offered");
      // The text passed the check above, so stoul reads a listed number such as 128.
      Components.WMAOut1.SetDesiredBitrate(static_cast<uint32_t>(std::stoul(BitRateText)));
      break;
    // WAV takes no settings from either list.
    case TTargetFormat::tfWAV:
      break;
  }
}

void CopyTags(TConverterComponents& Components, TTargetFormat Format, const TCommonTags& Source) {
  switch (Format) {
    case TTargetFormat::tfMP3: {
      TId3v1Tags v1;
      v1.SetTitle(WideToAnsi(Source.Title()));
      v1.SetArtist(WideToAnsi(Source.Artist()));
      v1.SetAlbum(WideToAnsi(Source.Album()));
      // Only 1..9999 fits the ID3v1 year and only 1..255 fits its one-byte track; "3/12" sets
      // track 3, while "0" or "" leaves the field unset.
      if (const unsigned year = LeadingNumber(Source.Year()); year > 0 && year <= 9999)
        v1.SetYear(static_cast<uint16_t>(year));
      if (const unsigned track = LeadingNumber(Source.Track()); track > 0 && track <= 255)
        v1.SetTrack(static_cast<uint8_t>(track));
      // An empty genre is not passed on, so the ID3v1 genre keeps its default.
      if (!Source.Genre().empty()) v1.SetGenre(WideToAnsi(Source.Genre()));
      Components.MP3Out1.SetId3v1Tags(v1);
      // ID3v2 takes the wide texts unconverted; year and track stay text, so "3/12" is kept whole
      // here.
      TId3v2Tags v2;
      v2.SetTitle(Source.Title());
      v2.SetArtist(Source.Artist());
      v2.SetAlbum(Source.Album());
      v2.SetGenre(Source.Genre());
      v2.SetYear(Source.Year());
      v2.SetTrack(Source.Track());
      Components.MP3Out1.SetId3v2Tags(v2);
      break;
    }
    case TTargetFormat::tfWMA: {
      // The writer turns the ID3v2 set into the file's attributes.
      TId3v2Tags v2;
      v2.SetTitle(Source.Title());
      v2.SetArtist(Source.Artist());
      v2.SetAlbum(Source.Album());
      v2.SetGenre(Source.Genre());
      v2.SetYear(Source.Year());
      v2.SetTrack(Source.Track());
      Components.WMAOut1.SetId3v2Tags(v2);
      break;
    }
    case TTargetFormat::tfOGG:
    case TTargetFormat::tfFLAC: {
      TVorbisTags comments;
      comments.SetTitle(Source.Title());
      comments.SetArtist(Source.Artist());
      comments.SetAlbum(Source.Album());
      comments.SetGenre(Source.Genre());
      // Year and track are narrow texts and go through AnsiToWide; the comments carry the year as
      // the date.
      comments.SetDate(AnsiToWide(Source.Year()));
      comments.SetTrack(AnsiToWide(Source.Track()));
      // One comment set serves both formats; only the writer that receives it differs.
      if (Format == TTargetFormat::tfOGG) {
        Components.VorbisOut1.SetComments(comments);
      } else {
        Components.FLACOut1.SetTags(comments);
      }
      break;
    }
    case TTargetFormat::tfWAV:
      // WAV takes the common tags directly, with no separate set.
      Components.WaveOut1.SetInfoTags(Source);
      break;
  }
}

}  // namespace zelvo
