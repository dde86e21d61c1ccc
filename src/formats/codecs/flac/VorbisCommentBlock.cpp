/*
 * Turns tags into Vorbis comments and packs them into one complete FLAC metadata block of type 4.
 * MakeVComments gives each tag one UTF-8 "key=value" text, or an empty one for an empty tag.
 * BuildVorbisCommentBlock first sums the lengths, dropping any comment that would overflow the
 * block's length field, and then writes the header, vendor, count and comments.
 */
#include "VorbisCommentBlock.h"

#include <initializer_list>

#include "AnsiCodePage.h"

namespace zelvo {

namespace {

// The 4-byte block header is not counted against this limit.
constexpr uint64_t kMaxBlockLength = 0xFFFFFF;  // the 24-bit length of a metadata block

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  // Least significant byte first, so 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string Comment(const char* key, const std::u16string& value) {
  // An empty result is skipped by BuildVorbisCommentBlock, so the key is never written alone.
  if (value.empty()) return {};
  return std::string(key) + "=" + Utf16ToUtf8(value);
}

}  // namespace

TVComments MakeVComments(const TVorbisTags& Tags) {
  TVComments c;
  c.Artist = Comment("artist", Tags.Artist());
  c.Album = Comment("album", Tags.Album());
  c.Title = Comment("title", Tags.Title());
  c.Date = Comment("date", Tags.Date());
  c.Genre = Comment("genre", Tags.Genre());
  c.Track = Comment("tracknumber", Tags.Track());
  c.Disc = Comment("discnumber", Tags.Disc());
  c.Reference = Comment("replaygain_reference_loudness", Tags.Reference());
  c.TrackGain = Comment("replaygain_track_gain", Tags.TrackGain());
  c.TrackPeak = Comment("replaygain_track_peak", Tags.TrackPeak());
  c.AlbumGain = Comment("replaygain_album_gain", Tags.AlbumGain());
  c.AlbumPeak = Comment("replaygain_album_peak", Tags.AlbumPeak());
  c.Vendor = Utf16ToUtf8(u"VENDOR=Hacked");
  return c;
}

std::vector<uint8_t> BuildVorbisCommentBlock(const TVComments& Comments, bool Last) {
  // This counts the vendor's length word, the vendor text and the comment-count word; a 13-byte
  // vendor gives 21.
  uint64_t length = 4 + Comments.Vendor.size() + 4;
  std::vector<const std::string*> kept;
  for (const std::string* c :
       {&Comments.Title, &Comments.Artist, &Comments.Album, &Comments.Date, &Comments.Genre,
        &Comments.Track, &Comments.Disc, &Comments.Reference, &Comments.TrackGain,
        &Comments.TrackPeak, &Comments.AlbumGain, &Comments.AlbumPeak}) {
    // A comment that does not fit is skipped, but a shorter one after it can still be kept.
    if (c->empty() || length + 4 + c->size() > kMaxBlockLength) continue;
    length += 4 + c->size();
    kept.push_back(c);
  }
  std::vector<uint8_t> block;
  block.reserve(static_cast<size_t>(length) + 4);
  block.push_back(static_cast<uint8_t>(4 | (Last ? 0x80 : 0)));
  // The header length is big-endian, unlike the little-endian fields after it: 21 becomes 00 00
  // 15.
  block.push_back(static_cast<uint8_t>(length >> 16));
  block.push_back(static_cast<uint8_t>(length >> 8));
  block.push_back(static_cast<uint8_t>(length));
  PutLE32(block, static_cast<uint32_t>(Comments.Vendor.size()));
  block.insert(block.end(), Comments.Vendor.begin(), Comments.Vendor.end());
  // This is the count of kept comments, so skipped ones are not announced.
  PutLE32(block, static_cast<uint32_t>(kept.size()));
  for (const std::string* c : kept) {
    PutLE32(block, static_cast<uint32_t>(c->size()));
    block.insert(block.end(), c->begin(), c->end());
  }
  return block;
}

}  // namespace zelvo
