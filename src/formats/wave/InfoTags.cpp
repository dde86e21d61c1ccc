/*
 * Builds and parses a RIFF LIST/INFO chunk carrying title, artist, album, genre, year and track.
 * MakeInfoList writes each non-empty tag as a NUL-terminated, word-padded sub-chunk and fills in
 * the LIST size last. ReadInfoList walks the sub-chunks of a LIST body and decodes each text as
 * UTF-8 when it is well formed, else through the ANSI code page.
 */
#include "InfoTags.h"

#include <cstring>
#include <string>
#include <string_view>

#include "AnsiCodePage.h"
#include "LittleEndian.h"
#include "RiffScan.h"

namespace zelvo {
namespace {

// Checks structure only: the lead byte gives a length of 1–4, and each following byte must be
// 10xxxxxx; e.g. C3 A9 passes, C3 41 fails.
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    if (b < 0x80) len = 1;
    else if ((b >> 5) == 6) len = 2;
    else if ((b >> 4) == 14) len = 3;
    else if ((b >> 3) == 30) len = 4;
    else return false;
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += len;
  }
  return true;
}

std::u16string Decode(std::string_view s) {
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.remove_suffix(1);
  if (const auto nul = s.find('\0'); nul != std::string_view::npos) s = s.substr(0, nul);
  return IsUtf8(s) ? Utf8ToUtf16(s) : AnsiToWide(s);
}

void PutEntry(std::vector<uint8_t>& Out, const char* Id, const std::string& Utf8) {
  std::string_view text(Utf8);
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  // Limited to kInfoTextLimit bytes through Utf8PrefixLength.
  text = text.substr(0, Utf8PrefixLength(text, kInfoTextLimit));
  if (text.empty()) return;
  // The size counts the terminator, and an odd size gets a pad byte; e.g. "Rock" has size 5 and
  // takes 8 + 5 + 1 = 14 bytes.
  const auto size = static_cast<uint32_t>(text.size() + 1);
  uint8_t head[8];
  std::memcpy(head, Id, 4);
  le::Put32(head + 4, size);
  Out.insert(Out.end(), head, head + 8);
  Out.insert(Out.end(), text.begin(), text.end());
  Out.push_back(0);
  if (size & 1) Out.push_back(0);
}

}  // namespace

std::vector<uint8_t> MakeInfoList(const TCommonTags& Tags) {
  // Bytes 4–7 hold the LIST size, which is filled in once all entries are known.
  std::vector<uint8_t> chunk = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'I', 'N', 'F', 'O'};
  PutEntry(chunk, "INAM", Utf16ToUtf8(Tags.Title()));
  PutEntry(chunk, "IART", Utf16ToUtf8(Tags.Artist()));
  PutEntry(chunk, "IPRD", Utf16ToUtf8(Tags.Album()));
  PutEntry(chunk, "IGNR", Utf16ToUtf8(Tags.Genre()));
  PutEntry(chunk, "ICRD", Utf16ToUtf8(AnsiToWide(Tags.Year())));
  // Readers disagree on the track's id (TagLib takes IPRT, others ITRK): both are written.
  const std::string track = Utf16ToUtf8(AnsiToWide(Tags.Track()));
  PutEntry(chunk, "IPRT", track);
  PutEntry(chunk, "ITRK", track);
  // With no entry written, an empty vector is returned rather than an empty LIST.
  if (chunk.size() == 12) return {};
  // The LIST size counts everything after the size field, "INFO" included.
  le::Put32(chunk.data() + 4, static_cast<uint32_t>(chunk.size() - 8));
  return chunk;
}

void ReadInfoList(const std::vector<uint8_t>& Body, TCommonTags& Tags) {
  // Body starts at the list type, so anything other than INFO is ignored.
  if (Body.size() < 4 || !SameChunkId(Body.data(), "INFO")) return;
  size_t pos = 4;
  while (pos + 8 <= Body.size()) {
    const uint8_t* id = Body.data() + pos;
    const uint32_t size = le::U32(Body.data() + pos + 4);
    pos += 8;
    // A sub-chunk running past the body ends the parse, keeping the tags read so far.
    if (size > Body.size() - pos) break;
    const std::string_view text(reinterpret_cast<const char*>(Body.data() + pos), size);
    if (SameChunkId(id, "INAM")) Tags.SetTitle(Decode(text));
    else if (SameChunkId(id, "IART")) Tags.SetArtist(Decode(text));
    else if (SameChunkId(id, "IPRD")) Tags.SetAlbum(Decode(text));
    else if (SameChunkId(id, "IGNR")) Tags.SetGenre(Decode(text));
    else if (SameChunkId(id, "ICRD")) Tags.SetYear(WideToAnsi(Decode(text)));
    else if (SameChunkId(id, "ITRK") || SameChunkId(id, "IPRT")) Tags.SetTrack(WideToAnsi(Decode(text)));
    // Skips the pad byte after an odd-sized entry.
    pos += size + (size & 1);
  }
}

}  // namespace zelvo
