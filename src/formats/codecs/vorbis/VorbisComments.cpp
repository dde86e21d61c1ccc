/*
 * Maps one key=value comment onto the Vorbis tag set by its lower-cased key, then copies that set
 * into the common tags.
 */
#include "VorbisComments.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "AuProcs.h"

namespace zelvo {

void ApplyVorbisComment(TVorbisTags& Tags, std::string_view Entry) {
  const std::string entry(Entry);
  std::string key = TextBefore('=', entry);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The key is lower-cased first, so ARTIST and Artist both match; an empty key changes nothing.
  if (key.empty()) return;
  const std::u16string value = Utf8ToUtf16(TextAfter('=', entry));
  if (key == "artist") Tags.SetArtist(value);
  else if (key == "album") Tags.SetAlbum(value);
  else if (key == "title") Tags.SetTitle(value);
  else if (key == "date") Tags.SetDate(value);
  else if (key == "genre") Tags.SetGenre(value);
  else if (key == "tracknumber") Tags.SetTrack(value);
}

void FillCommonTags(const TVorbisTags& Tags, TCommonTags& Common) {
  Common.Clear();
  Common.SetArtist(Tags.Artist());
  Common.SetAlbum(Tags.Album());
  Common.SetTitle(Tags.Title());
  // Date and track go through WideToAnsi as 8-bit text; the other fields pass as wide strings.
  Common.SetYear(WideToAnsi(Tags.Date()));
  Common.SetTrack(WideToAnsi(Tags.Track()));
  Common.SetGenre(Tags.Genre());
}

}  // namespace zelvo
