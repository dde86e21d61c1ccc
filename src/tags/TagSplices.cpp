#include "TagSplices.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "BoundedComments.h"

namespace zelvo {
namespace {

uint64_t SizeOf(TStream& File) {
  const int64_t size = File.Size();
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

void Take(TTagBounds& Bounds, bool TextsCut, std::vector<TLeftOutPicture> Pictures, bool RestLeftOut) {
  Bounds.TextsCut = Bounds.TextsCut || TextsCut;
  Bounds.RestLeftOut = Bounds.RestLeftOut || RestLeftOut;
  for (TLeftOutPicture& p : Pictures) Bounds.PicturesLeftOut.push_back(p);
}

std::string Le32(uint64_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>((v >> 24) & 0xFF)};
}

uint32_t Le32At(const unsigned char* b) {
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

// An INFO list's body (after "INFO") with every entry within bounds: a text over the limit is
// cut at a character boundary (still longer than the text cap, so it is shortened and reported
// as the whole one would be).
std::string BoundedInfo(const TReadAt& Read, uint64_t At, uint64_t End, TTagBounds& Result) {
  std::string out;
  while (At + 8 <= End) {
    unsigned char h[8];
    if (Read(At, h, 8) != 8) break;
    const uint64_t size = Le32At(h + 4);
    const uint64_t keep = std::min<uint64_t>({size, kId3v2TextFrameLimit, End - (At + 8)});
    std::string text(static_cast<size_t>(keep), '\0');
    text.resize(Read(At + 8, text.data(), text.size()));
    if (keep < size) {
      // Not inside a UTF-8 sequence.
      size_t end = text.size();
      while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
      if (end > 0 && static_cast<unsigned char>(text[end - 1]) >= 0xC0) --end;
      text.resize(end);
      Result.TextsCut = true;
    }
    if (out.size() + 8 + text.size() + 1 > kId3v2CopyLimit) {
      Result.RestLeftOut = true;
      break;
    }
    out.append(reinterpret_cast<const char*>(h), 4);
    out += Le32(text.size());
    out += text;
    if (text.size() % 2 != 0) out += '\0';
    At += 8 + size + size % 2;
  }
  return out;
}

}  // namespace

std::vector<TSplice> WavTagSplices(TStream& File, TTagBounds& Result) {
  const uint64_t size = SizeOf(File);
  const TReadAt read = ReadAtOf(File);
  unsigned char riff[12];
  if (read(0, riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return {};
  std::vector<TSplice> splices;
  int64_t change = 0;
  uint64_t at = 12;
  while (at + 8 <= size) {
    unsigned char h[8];
    if (read(at, h, 8) != 8) break;
    const uint64_t body = Le32At(h + 4);
    const uint64_t bodyAt = at + 8, bodyEnd = std::min(size, bodyAt + body);
    const uint64_t next = bodyAt + body + body % 2;
    std::string replaced;
    bool replace = false;
    if ((std::memcmp(h, "id3 ", 4) == 0 || std::memcmp(h, "ID3 ", 4) == 0) && body > kId3v2TextFrameLimit) {
      TBoundedId3v2 tag = ReadBoundedId3v2(read, bodyAt, bodyEnd, true);
      if (tag.Bounded) {
        replace = true;
        replaced = std::move(tag.Copy);
        Take(Result, tag.TextsCut, std::move(tag.PicturesLeftOut), tag.RestLeftOut);
      }
    } else if (std::memcmp(h, "LIST", 4) == 0 && body > kId3v2TextFrameLimit) {
      char type[4] = {};
      if (read(bodyAt, type, 4) == 4) {
        replace = true;
        replaced.assign(type, 4);
        if (std::memcmp(type, "INFO", 4) == 0) replaced += BoundedInfo(read, bodyAt + 4, bodyEnd, Result);
      }
    }
    if (replace) {
      const uint64_t removed = std::min(size - (at + 4), 4 + body + body % 2);
      std::string inserted = Le32(replaced.size()) + replaced;
      if (replaced.size() % 2 != 0) inserted += '\0';
      change += static_cast<int64_t>(inserted.size()) - static_cast<int64_t>(removed);
      splices.push_back(TSplice{at + 4, removed, std::move(inserted)});
    }
    at = next;
  }
  if (splices.empty()) return {};
  const int64_t riffSize = static_cast<int64_t>(Le32At(riff + 4)) + change;
  splices.insert(splices.begin(), TSplice{4, 4, Le32(static_cast<uint64_t>(std::max<int64_t>(riffSize, 4)))});
  return splices;
}

std::vector<TSplice> LeadingId3v2Splices(TStream& File, bool KeepPictures, TTagBounds& Bounds) {
  TBoundedId3v2 tag = ReadBoundedId3v2(ReadAtOf(File), 0, SizeOf(File), KeepPictures);
  if (!tag.Bounded) return {};
  Take(Bounds, tag.TextsCut, std::move(tag.PicturesLeftOut), tag.RestLeftOut);
  std::vector<TSplice> splices;
  splices.push_back(TSplice{0, tag.TagSize, std::move(tag.Copy)});
  return splices;
}

namespace {

// The comment of Count bytes at At, read by offset.
TCommentBytes RangeBytes(const TReadAt& Read, uint64_t& At, uint64_t End) {
  TCommentBytes bytes;
  bytes.Read = [&Read, &At, End](void* Out, size_t N) -> size_t {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(N, End - std::min(At, End)));
    const size_t got = n == 0 ? 0 : Read(At, Out, n);
    At += got;
    return got;
  };
  bytes.Skip = [&At, End](uint64_t N) -> uint64_t {
    const uint64_t n = std::min(N, End - std::min(At, End));
    At += n;
    return n;
  };
  return bytes;
}

}  // namespace

std::vector<TSplice> FlacCommentSplices(TStream& File, TTagBounds& Bounds) {
  const uint64_t size = SizeOf(File);
  const TReadAt read = ReadAtOf(File);
  // A leading ID3v2 tag is passed over, as the decoders do.
  uint64_t at = ReadBoundedId3v2(read, 0, size, false).TagSize;
  unsigned char magic[4];
  if (read(at, magic, 4) != 4 || std::memcmp(magic, "fLaC", 4) != 0) return {};
  at += 4;
  while (at + 4 <= size) {
    unsigned char h[4];
    if (read(at, h, 4) != 4) break;
    const bool last = (h[0] & 0x80) != 0;
    const int type = h[0] & 0x7F;
    const uint64_t length = (uint64_t{h[1]} << 16) | (uint64_t{h[2]} << 8) | h[3];
    if (type == 4 && length > kId3v2TextFrameLimit) {
      const uint64_t end = std::min(size, at + 4 + length);
      // Sizes first: a block made large by pictures within bounds is not read.
      uint64_t cursor = at + 4;
      if (CommentsWithinBounds(RangeBytes(read, cursor, end), "")) return {};
      cursor = at + 4;
      TBoundedComments comments = ReadBoundedComments(RangeBytes(read, cursor, end), "");
      if (!comments.Bounded || comments.Damaged) return {};
      Take(Bounds, comments.TextsCut, std::move(comments.PicturesLeftOut), comments.RestLeftOut);
      const uint64_t n = comments.Copy.size();
      std::string block{static_cast<char>(h[0]), static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                        static_cast<char>(n & 0xFF)};
      block += comments.Copy;
      std::vector<TSplice> splices;
      splices.push_back(TSplice{at, std::min(size - at, 4 + length), std::move(block)});
      return splices;
    }
    at += 4 + length;
    if (last) break;
  }
  return {};
}

namespace {

// Ogg's page checksum: CRC-32 of polynomial 0x04C11DB7, unreflected, over the page with its
// checksum field zero.
uint32_t OggCrc(const std::string& Page) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (const char c : Page) crc = (crc << 8) ^ table[((crc >> 24) ^ static_cast<unsigned char>(c)) & 0xFF];
  return crc;
}

// The packets of one Ogg stream, page by page: Read and Skip move inside the current packet
// (and stop at its end), EndPacket passes the rest of it.
class TOggPackets {
 public:
  TOggPackets(const TReadAt& Read, uint64_t Size, uint64_t At, uint32_t Serial)
      : FRead(Read), FSize(Size), FSerial(Serial), FNextPage(At) {}

  bool Failed() const { return FFailed; }
  int Pages() const { return FPages; }
  // Where the page read last ends.
  uint64_t PageEnd() const { return FNextPage; }
  // Whether the packet that ended last also ended its page.
  bool EndedWithPage() const { return FSeg >= FSegs.size(); }

  size_t Read(void* Out, size_t N) {
    auto* out = static_cast<unsigned char*>(Out);
    size_t done = 0;
    while (done < N && Advance()) {
      const size_t n = std::min<size_t>(N - done, FSegs[FSeg] - FInSeg);
      const size_t got = FRead(FSegAt + FInSeg, out + done, n);
      done += got;
      FInSeg += static_cast<uint32_t>(got);
      if (got < n) {
        FFailed = true;
        break;
      }
    }
    return done;
  }

  uint64_t Skip(uint64_t N) {
    uint64_t done = 0;
    while (done < N && Advance()) {
      const uint64_t n = std::min<uint64_t>(N - done, FSegs[FSeg] - FInSeg);
      FInSeg += static_cast<uint32_t>(n);
      done += n;
    }
    return done;
  }

  // Passes the rest of the current packet; the next Read starts the next packet.
  void EndPacket() {
    Skip(UINT64_MAX);
    if (FFailed || FPacketEnded) {
      FPacketEnded = false;
      if (FSeg < FSegs.size()) NextSegment();
    }
  }

 private:
  // Makes the current segment one with bytes left in this packet; false at the packet's end.
  bool Advance() {
    while (!FFailed && !FPacketEnded) {
      if (FSeg < FSegs.size() && FInSeg < FSegs[FSeg]) return true;
      if (FSeg < FSegs.size()) {
        if (FSegs[FSeg] < 255) {
          FPacketEnded = true;
          return false;
        }
        NextSegment();
        continue;
      }
      if (!LoadPage(FInPacket)) FFailed = true;
    }
    return false;
  }

  void NextSegment() {
    FSegAt += FSegs[FSeg];
    ++FSeg;
    FInSeg = 0;
    FInPacket = FSeg < FSegs.size() || (!FSegs.empty() && FSegs.back() == 255);
  }

  bool LoadPage(bool Continued) {
    unsigned char h[27];
    if (FNextPage + 27 > FSize || FRead(FNextPage, h, 27) != 27 || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0)
      return false;
    const uint32_t serial = uint32_t{h[14]} | (uint32_t{h[15]} << 8) | (uint32_t{h[16]} << 16) | (uint32_t{h[17]} << 24);
    // Another stream's page, or a packet that should go on and does not (or the reverse).
    if (serial != FSerial || ((h[5] & 0x01) != 0) != Continued) return false;
    FSegs.assign(h[26], 0);
    if (FRead(FNextPage + 27, FSegs.data(), FSegs.size()) != FSegs.size()) return false;
    FSegAt = FNextPage + 27 + FSegs.size();
    FNextPage = FSegAt;
    for (const unsigned char s : FSegs) FNextPage += s;
    FSeg = 0;
    FInSeg = 0;
    ++FPages;
    return FNextPage <= FSize;
  }

  const TReadAt& FRead;
  uint64_t FSize;
  uint32_t FSerial;
  uint64_t FNextPage;
  std::vector<unsigned char> FSegs;
  size_t FSeg = 0;
  uint32_t FInSeg = 0;
  uint64_t FSegAt = 0;
  bool FInPacket = false, FPacketEnded = false, FFailed = false;
  int FPages = 0;
};

// The packet that starts next, as comment bytes.
TCommentBytes CommentBytesOf(TOggPackets& Packets) {
  TCommentBytes bytes;
  bytes.Read = [&Packets](void* Out, size_t N) { return Packets.Read(Out, N); };
  bytes.Skip = [&Packets](uint64_t N) { return Packets.Skip(N); };
  return bytes;
}

void PutLe(std::string& Out, uint64_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out += static_cast<char>((V >> (8 * i)) & 0xFF);
}

// Packets laid out on exactly Count pages of the stream, numbered from FirstSequence: as
// full as they go, then empty pages. Empty when they need more.
std::string Paginate(const std::vector<std::string>& Packets, uint32_t Serial, uint32_t FirstSequence, int Count) {
  // Every packet's lacing values, and where each packet ends in them.
  std::vector<unsigned char> lacing;
  std::vector<size_t> packetEnds;
  for (const std::string& p : Packets) {
    for (size_t left = p.size();; left -= 255) {
      lacing.push_back(static_cast<unsigned char>(std::min<size_t>(left, 255)));
      if (left < 255) break;
    }
    packetEnds.push_back(lacing.size());
  }
  std::string data;
  for (const std::string& p : Packets) data += p;
  std::string out;
  size_t seg = 0, at = 0;
  bool continued = false;
  for (int page = 0; page < Count; ++page) {
    const size_t n = std::min<size_t>(255, lacing.size() - seg);
    size_t body = 0;
    for (size_t i = seg; i < seg + n; ++i) body += lacing[i];
    // The granule position of a header page is 0 once a packet ends on it, else -1.
    const bool ended = std::any_of(packetEnds.begin(), packetEnds.end(),
                                   [&](size_t e) { return e > seg && e <= seg + n; });
    std::string p("OggS\0", 5);
    p += static_cast<char>(continued ? 0x01 : 0x00);
    PutLe(p, ended ? 0 : UINT64_MAX, 8);
    PutLe(p, Serial, 4);
    PutLe(p, FirstSequence + static_cast<uint32_t>(page), 4);
    PutLe(p, 0, 4);
    p += static_cast<char>(n);
    p.append(reinterpret_cast<const char*>(lacing.data()) + seg, n);
    p.append(data, at, body);
    const uint32_t crc = OggCrc(p);
    for (int i = 0; i < 4; ++i) p[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    out += p;
    continued = n > 0 && lacing[seg + n - 1] == 255;
    seg += n;
    at += body;
  }
  return seg == lacing.size() ? out : std::string();
}

}  // namespace

std::vector<TSplice> OggCommentSplices(TStream& File, TTagBounds& Bounds) {
  const uint64_t size = SizeOf(File);
  const TReadAt read = ReadAtOf(File);
  unsigned char h[27];
  if (read(0, h, 27) != 27 || std::memcmp(h, "OggS", 4) != 0 || (h[5] & 0x02) == 0) return {};
  const uint32_t serial = uint32_t{h[14]} | (uint32_t{h[15]} << 8) | (uint32_t{h[16]} << 16) | (uint32_t{h[17]} << 24);
  // The first page holds the identification header alone.
  std::vector<unsigned char> segs(h[26]);
  if (segs.empty() || read(27, segs.data(), segs.size()) != segs.size() || segs.back() == 255) return {};
  uint64_t firstPageEnd = 27 + segs.size();
  for (const unsigned char s : segs) firstPageEnd += s;
  char id[8] = {};
  if (read(27 + segs.size(), id, 8) != 8) return {};
  std::string magic;
  int laterHeaders = 0;  // header packets after the comment
  if (std::memcmp(id, "\x01vorbis", 7) == 0) {
    magic = "\x03vorbis";
    laterHeaders = 1;
  } else if (std::memcmp(id, "OpusHead", 8) == 0) {
    magic = "OpusTags";
  } else {
    return {};
  }

  // Sizes first: a comment made large by pictures within bounds is not read.
  {
    TOggPackets sizes(read, size, firstPageEnd, serial);
    if (CommentsWithinBounds(CommentBytesOf(sizes), magic)) return {};
  }
  const uint32_t firstSequence = uint32_t{h[18]} | (uint32_t{h[19]} << 8) | (uint32_t{h[20]} << 16) | (uint32_t{h[21]} << 24);
  TOggPackets packets(read, size, firstPageEnd, serial);
  TBoundedComments comments = ReadBoundedComments(CommentBytesOf(packets), magic);
  if (!comments.Bounded || comments.Damaged || packets.Failed()) return {};
  packets.EndPacket();
  std::vector<std::string> headers{std::move(comments.Copy)};
  for (int i = 0; i < laterHeaders; ++i) {
    // The setup header is kept whole (a few kilobytes; one over 4 MiB is not handled).
    std::string header;
    std::array<char, 16 * 1024> piece{};
    while (header.size() <= 4 * 1024 * 1024) {
      const size_t got = packets.Read(piece.data(), piece.size());
      header.append(piece.data(), got);
      if (got < piece.size()) break;
    }
    const bool whole = header.size() <= 4 * 1024 * 1024 && packets.Read(id, 1) == 0;
    packets.EndPacket();
    if (!whole || packets.Failed() || header.empty()) return {};
    headers.push_back(std::move(header));
  }
  // Audio starts on a page of its own: the headers' pages end with the last of them.
  if (packets.Failed() || !packets.EndedWithPage()) return {};
  std::string pages = Paginate(headers, serial, firstSequence + 1, packets.Pages());
  if (pages.empty()) return {};
  Take(Bounds, comments.TextsCut, std::move(comments.PicturesLeftOut), comments.RestLeftOut);
  std::vector<TSplice> splices;
  splices.push_back(TSplice{firstPageEnd, packets.PageEnd() - firstPageEnd, std::move(pages)});
  return splices;
}

std::unique_ptr<TSplicedStream> BoundedView(TStream& File, const TSpliceFinder& Find) {
  try {
    const int64_t start = File.Position();
    TTagBounds bounds;
    std::vector<TSplice> splices = Find(File, bounds);
    File.Seek(start, TSeekOrigin::soBeginning);
    if (!splices.empty()) return std::make_unique<TSplicedStream>(File, std::move(splices));
  } catch (const std::exception&) {
    // The decoder's own reads meet the same error and report it.
  }
  return nullptr;
}

}  // namespace zelvo
