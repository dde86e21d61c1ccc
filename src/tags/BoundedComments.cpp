/*
 * Reads a comment header (magic, vendor string, counted entries, each with a little-endian 32-bit
 * length) from a byte stream. Entries are limited to kId3v2TextFrameLimit bytes each, pictures to
 * kCommentPictureLimit and the whole copy to kId3v2CopyLimit. When any limit bites, a shortened
 * copy of the header is rebuilt in Copy, and oversized pictures are recorded only by type and
 * size. CommentsWithinBounds runs the same walk over the same limits without keeping bytes.
 */
#include "BoundedComments.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zelvo {
namespace {

uint32_t Le32(const unsigned char* b) {
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

// Writes the low four bytes of V, least significant first.
void PutLe32(std::string& Out, uint64_t V) {
  for (int i = 0; i < 4; ++i) Out += static_cast<char>((V >> (8 * i)) & 0xFF);
}

bool ReadAll(const TCommentBytes& Bytes, void* Out, size_t N) { return Bytes.Read(Out, N) == N; }

// Reads Length bytes, keeping at most Limit of them.
std::string ReadKept(const TCommentBytes& Bytes, uint64_t Length, size_t Limit) {
  // Reserves only the kept part; after a short read, kept.size() is what actually arrived, and the
  // rest of Length is skipped so the stream stays aligned with the next field.
  std::string kept(static_cast<size_t>(std::min<uint64_t>(Length, Limit)), '\0');
  kept.resize(Bytes.Read(kept.data(), kept.size()));
  if (kept.size() < Length) Bytes.Skip(Length - kept.size());
  return kept;
}

// Cut before a UTF-8 sequence that may be incomplete.
void CutAtCharacter(std::string& Text) {
  // Example: a text ending in bytes E2 82 loses 82 as a continuation byte, then E2 as a lead byte
  // (at least C0); an ASCII last byte stays.
  size_t end = Text.size();
  while (end > 0 && (static_cast<unsigned char>(Text[end - 1]) & 0xC0) == 0x80) --end;
  if (end > 0 && static_cast<unsigned char>(Text[end - 1]) >= 0xC0) --end;
  Text.resize(end);
}

bool IsPictureEntry(const std::string& Head) {
  static constexpr char kKey[] = "METADATA_BLOCK_PICTURE=";
  constexpr size_t n = sizeof kKey - 1;
  if (Head.size() < n) return false;
  // The key is compared case-insensitively, so "metadata_block_picture=" also matches.
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(Head[i])) != kKey[i]) return false;
  return true;
}

// The base64 of a FLAC picture block decoded as far as Text goes.
std::string FromBase64(const std::string& Text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  // Stops at the first character outside the alphabet, including '=' padding. Four characters give
  // 24 bits, which is three bytes; two characters give one byte, and their four leftover bits are
  // dropped.
  for (const char c : Text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else break;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

uint32_t Be32(const std::string& S, size_t At) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(S[At + i]);
  return v;
}

// The picture type and data size from the start of a METADATA_BLOCK_PICTURE value.
TLeftOutPicture PictureOf(const std::string& Entry, uint64_t EntryLength) {
  TLeftOutPicture p;
  const std::string block = FromBase64(Entry.substr(Entry.find('=') + 1));
  // A fallback from the entry length alone: each 4 base64 characters carry 3 bytes, so 400 gives
  // 300.
  p.Bytes = EntryLength / 4 * 3;
  if (block.size() < 8) return p;
  p.Type = static_cast<int>(Be32(block, 0));
  const uint64_t mime = Be32(block, 4);
  if (block.size() < 12 + mime) return p;
  const uint64_t description = Be32(block, 8 + mime);
  // The data length follows the MIME type, the description and four 32-bit fields (width, height,
  // depth and colour count).
  const uint64_t dataLengthAt = 12 + mime + description + 16;
  if (block.size() >= dataLengthAt + 4) p.Bytes = Be32(block, dataLengthAt);
  return p;
}

}  // namespace

TBoundedComments ReadBoundedComments(const TCommentBytes& Bytes, const std::string& Magic) {
  TBoundedComments r;
  std::string magic(Magic.size(), '\0');
  unsigned char n[4];
  // A short or wrong magic, or a missing length, marks the result Damaged, leaving Copy empty.
  if (!ReadAll(Bytes, magic.data(), magic.size()) || magic != Magic || !ReadAll(Bytes, n, 4)) {
    r.Damaged = true;
    return r;
  }
  const uint32_t vendorLength = Le32(n);
  std::string vendor = ReadKept(Bytes, vendorLength, kId3v2TextFrameLimit);
  if (vendor.size() < vendorLength) {
    // Only a vendor cut by the limit is trimmed to a whole character; one shortened by a short
    // read is kept as read.
    if (vendorLength > kId3v2TextFrameLimit) CutAtCharacter(vendor);
    r.Bounded = true;
  }
  if (!ReadAll(Bytes, n, 4)) {
    r.Damaged = true;
    return r;
  }
  const uint32_t count = Le32(n);
  std::string entries;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadAll(Bytes, n, 4)) {
      r.Damaged = true;
      return r;
    }
    const uint32_t length = Le32(n);
    std::string entry(std::min<size_t>(length, kId3v2TextFrameLimit), '\0');
    entry.resize(Bytes.Read(entry.data(), entry.size()));
    if (entry.size() < length) {
      // A picture within its own limit is read in full beyond the text limit; a short read leaves
      // the entry as long as what arrived.
      if (IsPictureEntry(entry) && length <= kCommentPictureLimit) {
        // A picture within the limit travels whole.
        const size_t head = entry.size();
        entry.resize(length);
        entry.resize(head + Bytes.Read(entry.data() + head, length - head));
      } else {
        Bytes.Skip(length - entry.size());
        r.Bounded = true;
        if (IsPictureEntry(entry)) {
          r.PicturesLeftOut.push_back(PictureOf(entry, length));
          // An oversized picture is left out of the copy entirely and counted in PicturesLeftOut,
          // not among the kept entries.
          continue;
        }
        CutAtCharacter(entry);
        r.TextsCut = true;
      }
    }
    // The 4 bytes count the entry's length prefix. Once the copy would pass its limit, this entry
    // and every later one are dropped.
    if (entries.size() + 4 + entry.size() > kId3v2CopyLimit) {
      r.Bounded = r.RestLeftOut = true;
      break;
    }
    PutLe32(entries, entry.size());
    entries += entry;
    ++kept;
  }
  // With nothing bounded, Copy stays empty.
  if (!r.Bounded) return r;
  r.Copy = Magic;
  PutLe32(r.Copy, vendor.size());
  r.Copy += vendor;
  // The count written is the number of kept entries, so the rebuilt header agrees with what
  // follows it.
  PutLe32(r.Copy, kept);
  r.Copy += entries;
  // What follows the entries (Vorbis' framing bit, Opus' binary data), as far as it is small;
  // Vorbis' framing bit also when the entries were not all read.
  if (!r.RestLeftOut) r.Copy += ReadKept(Bytes, kId3v2TextFrameLimit, kId3v2TextFrameLimit);
  else if (Magic == "\x03vorbis") r.Copy += '\x01';
  return r;
}

// Returns false at the first limit the reader would enforce, or at any short read or skip, and
// true only after every entry passes.
bool CommentsWithinBounds(const TCommentBytes& Bytes, const std::string& Magic) {
  std::string magic(Magic.size(), '\0');
  unsigned char n[4];
  if (!ReadAll(Bytes, magic.data(), magic.size()) || magic != Magic || !ReadAll(Bytes, n, 4)) return false;
  const uint32_t vendorLength = Le32(n);
  if (vendorLength > kId3v2TextFrameLimit || Bytes.Skip(vendorLength) != vendorLength || !ReadAll(Bytes, n, 4))
    return false;
  const uint32_t count = Le32(n);
  uint64_t entries = 0;  // what the copy of the entries would take
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadAll(Bytes, n, 4)) return false;
    const uint32_t length = Le32(n);
    uint64_t passed = 0;
    if (length > kId3v2TextFrameLimit) {
      // Within bounds only as a picture within the picture limit.
      std::string key(std::min<size_t>(length, 64), '\0');
      if (!ReadAll(Bytes, key.data(), key.size()) || !IsPictureEntry(key) || length > kCommentPictureLimit) return false;
      passed = key.size();
    }
    if (Bytes.Skip(length - passed) != length - passed) return false;
    // Adds the length prefix plus the full entry, as the copy would take them.
    entries += 4 + uint64_t{length};
    if (entries > kId3v2CopyLimit) return false;
  }
  return true;
}

}  // namespace zelvo
