/*
 * Builds fresh ID3v1, ID3v2 and Vorbis-comment tag sets from one set of common tags. The ID3v2 and
 * Vorbis sets take every text field, while the ID3v1 set keeps only the values its fixed block can
 * hold.
 */
#include "TagMapping.h"

#include <charconv>

#include "AnsiCodePage.h"

namespace zelvo {

namespace {

// The leading decimal digits of a text ("3/12" gives 3); 0 when there are none.
unsigned LeadingNumber(const std::string& Text) {
  unsigned value = 0;
  const char* begin = Text.data();
  while (begin < Text.data() + Text.size() && *begin == ' ') ++begin;
  // from_chars leaves value untouched when it fails, so text with no digits or with too many
  // digits for unsigned gives 0: " 3/12" gives 3, and "-3" gives 0.
  std::from_chars(begin, Text.data() + Text.size(), value);
  return value;
}

}  // namespace

std::unique_ptr<TId3v1Tags> Id3v1FromCommon(const TCommonTags& Source) {
  auto v1 = std::make_unique<TId3v1Tags>();
  v1->SetTitle(WideToAnsi(Source.Title()));
  v1->SetArtist(WideToAnsi(Source.Artist()));
  v1->SetAlbum(WideToAnsi(Source.Album()));
  // A year outside 1..9999 is never set, so the new block keeps its default year.
  if (const unsigned year = LeadingNumber(Source.Year()); year > 0 && year <= 9999)
    v1->SetYear(static_cast<uint16_t>(year));
  // Track 0 or above 255 is skipped in the same way.
  if (const unsigned track = LeadingNumber(Source.Track()); track > 0 && track <= 255)
    v1->SetTrack(static_cast<uint8_t>(track));
  if (!Source.Genre().empty()) v1->SetGenre(WideToAnsi(Source.Genre()));
  return v1;
}

std::unique_ptr<TId3v2Tags> Id3v2FromCommon(const TCommonTags& Source) {
  auto v2 = std::make_unique<TId3v2Tags>();
  v2->SetTitle(Source.Title());
  v2->SetArtist(Source.Artist());
  v2->SetAlbum(Source.Album());
  v2->SetGenre(Source.Genre());
  v2->SetYear(Source.Year());
  v2->SetTrack(Source.Track());
  return v2;
}

std::unique_ptr<TVorbisTags> VorbisCommentsFromCommon(const TCommonTags& Source) {
  auto comments = std::make_unique<TVorbisTags>();
  comments->SetTitle(Source.Title());
  comments->SetArtist(Source.Artist());
  comments->SetAlbum(Source.Album());
  comments->SetGenre(Source.Genre());
  // Year and Track are converted from the ANSI code page here, while the ID3v2 set takes them
  // unchanged.
  comments->SetDate(AnsiToWide(Source.Year()));
  comments->SetTrack(AnsiToWide(Source.Track()));
  return comments;
}

}  // namespace zelvo
