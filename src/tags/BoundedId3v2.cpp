#include "BoundedId3v2.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zelvo {
namespace {

constexpr size_t kHeaderSize = 10;

uint32_t BigEndian(const unsigned char* b, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
  return v;
}

uint32_t Synchsafe(const unsigned char* b) {
  return (uint32_t{b[0]} << 21) | (uint32_t{b[1]} << 14) | (uint32_t{b[2]} << 7) | b[3];
}

bool IsFrameIdChar(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The tag's bytes after its header, in order, with the unsynchronisation of a whole version 2
// or 3 tag undone (a zero after 0xFF was put there by the writer). Never reads past End.
class TTagBytes {
 public:
  TTagBytes(const TReadAt& Read, uint64_t Begin, uint64_t End, bool Unsynchronised)
      : FRead(Read), FPos(Begin), FEnd(End), FUnsync(Unsynchronised) {}

  // Up to N bytes into Out; fewer at the tag's end.
  size_t Read(unsigned char* Out, size_t N) {
    if (!FUnsync) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(N, FEnd - FPos));
      const size_t got = n == 0 ? 0 : FRead(FPos, Out, n);
      FPos += got;
      if (got < n) FPos = FEnd;  // a read error ends the tag
      return got;
    }
    size_t done = 0;
    while (done < N) {
      if (FBufAt == FBufFill && !Refill()) break;
      const unsigned char c = FBuf[FBufAt++];
      const bool dropped = FLastWasFF && c == 0;
      FLastWasFF = c == 0xFF;
      if (!dropped) Out[done++] = c;
    }
    return done;
  }

  void Skip(uint64_t N) {
    if (!FUnsync) {
      FPos += std::min<uint64_t>(N, FEnd - FPos);
      return;
    }
    std::array<unsigned char, 4096> scratch{};
    while (N > 0) {
      const size_t got = Read(scratch.data(), static_cast<size_t>(std::min<uint64_t>(N, scratch.size())));
      if (got == 0) return;
      N -= got;
    }
  }

  // The file offset of the next byte (for a tag without unsynchronisation).
  uint64_t Position() const { return FPos; }
  bool Unsynchronised() const { return FUnsync; }

 private:
  bool Refill() {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(FBuf.size(), FEnd - FPos));
    const size_t got = n == 0 ? 0 : FRead(FPos, FBuf.data(), n);
    FPos += got;
    if (got < n) FPos = FEnd;
    FBufAt = 0;
    FBufFill = got;
    return got > 0;
  }

  const TReadAt& FRead;
  uint64_t FPos, FEnd;
  bool FUnsync;
  std::array<unsigned char, 64 * 1024> FBuf{};
  size_t FBufAt = 0, FBufFill = 0;
  bool FLastWasFF = false;
};

// Frames whose value is text: text and URL frames, comments and lyrics.
bool IsTextFrame(const std::string& Id) {
  if (Id[0] == 'T' || Id[0] == 'W') return true;
  return Id == "COMM" || Id == "USLT" || Id == "COM" || Id == "ULT";
}

bool IsPictureFrame(const std::string& Id) { return Id == "APIC" || Id == "PIC"; }

// The picture type and the size of the data of a picture frame from its first bytes (Head);
// Body is the frame's whole size.
TLeftOutPicture PictureOf(int Version, const std::string& Head, uint64_t Body) {
  TLeftOutPicture p;
  p.Bytes = Body;
  if (Head.size() < 2) return p;
  const int encoding = static_cast<unsigned char>(Head[0]);
  // Version 2 has a three-letter image format; later versions a MIME type ending in zero.
  size_t at = 1;
  if (Version == 2) {
    at += 3;
  } else {
    const size_t end = Head.find('\0', at);
    if (end == std::string::npos) return p;
    at = end + 1;
  }
  if (at >= Head.size()) return p;
  p.Type = static_cast<unsigned char>(Head[at++]);
  // The description ends in one zero byte, or in two at an even place for UTF-16.
  const bool wide = encoding == 1 || encoding == 2;
  for (size_t i = at; i + (wide ? 1 : 0) < Head.size(); i += wide ? 2 : 1) {
    if (Head[i] == 0 && (!wide || Head[i + 1] == 0)) {
      const uint64_t headBytes = i + (wide ? 2 : 1);
      p.Bytes = Body > headBytes ? Body - headBytes : 0;
      break;
    }
  }
  return p;
}

void PutFrameSize(std::string& Out, int Version, uint32_t Size) {
  if (Version == 2) {
    for (int i = 2; i >= 0; --i) Out += static_cast<char>((Size >> (8 * i)) & 0xFF);
  } else if (Version == 3) {
    for (int i = 3; i >= 0; --i) Out += static_cast<char>((Size >> (8 * i)) & 0xFF);
  } else {
    for (int i = 3; i >= 0; --i) Out += static_cast<char>((Size >> (7 * i)) & 0x7F);
  }
}

// Undoes a frame's own unsynchronisation (version 4).
std::string Resynchronised(const std::string& Bytes) {
  std::string out;
  out.reserve(Bytes.size());
  for (size_t i = 0; i < Bytes.size(); ++i) {
    out += Bytes[i];
    if (static_cast<unsigned char>(Bytes[i]) == 0xFF && i + 1 < Bytes.size() && Bytes[i + 1] == 0) ++i;
  }
  return out;
}

// A cut text frame ends on a whole character, so no reader takes its last bytes for damage:
// UTF-16 (encodings 1 and 2) after a whole unit, UTF-8 before a sequence that may be cut.
void CutAtCharacter(const std::string& Id, std::string& Data) {
  if (Data.size() < 2 || (Id[0] != 'T' && Id[0] != 'W')) return;
  const int encoding = static_cast<unsigned char>(Data[0]);
  if (encoding == 1 || encoding == 2) {
    if ((Data.size() - 1) % 2 != 0) Data.pop_back();
  } else if (encoding == 3) {
    size_t end = Data.size();
    while (end > 1 && (static_cast<unsigned char>(Data[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 1 && static_cast<unsigned char>(Data[end - 1]) >= 0xC0) --end;
    Data.resize(end);
  }
}

}  // namespace

TBoundedId3v2 ReadBoundedId3v2(const TReadAt& Read, uint64_t Offset, uint64_t End, bool KeepPictures) {
  TBoundedId3v2 result;
  unsigned char h[kHeaderSize];
  if (End < Offset + kHeaderSize || Read(Offset, h, kHeaderSize) != kHeaderSize) return result;
  if (std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] == 0xFF || h[4] == 0xFF || h[6] >= 0x80 || h[7] >= 0x80 ||
      h[8] >= 0x80 || h[9] >= 0x80)
    return result;
  const int version = h[3];
  const int flags = h[5];
  const uint64_t size = Synchsafe(h + 6);
  result.TagSize = kHeaderSize + size + (version == 4 && (flags & 0x10) != 0 ? 10 : 0);
  // A tag this small holds nothing out of bounds.
  if (result.TagSize <= kId3v2TextFrameLimit) return result;
  result.Bounded = true;
  // Versions after 4, and a version 2 tag compressed whole (no method was ever defined), are
  // not walked: the tag is left out.
  if (version > 4 || (version == 2 && (flags & 0x40) != 0)) return result;
  result.Bounded = false;

  const uint64_t end = std::min(End, Offset + kHeaderSize + size);
  TTagBytes bytes(Read, Offset + kHeaderSize, end, version <= 3 && (flags & 0x80) != 0);
  if (version >= 3 && (flags & 0x40) != 0) {  // an extended header: its CRC would not hold for the copy
    unsigned char e[4];
    if (bytes.Read(e, 4) != 4) return result;
    const uint64_t rest = version == 3 ? BigEndian(e, 4) : Synchsafe(e) > 4 ? Synchsafe(e) - 4 : 0;
    bytes.Skip(rest);
  }

  std::string frames;
  const size_t headerSize = version == 2 ? 6 : 10;
  const size_t idSize = version == 2 ? 3 : 4;
  while (true) {
    unsigned char fh[10];
    if (bytes.Read(fh, headerSize) != headerSize) break;
    if (!std::all_of(fh, fh + idSize, IsFrameIdChar)) break;  // padding
    const std::string id(reinterpret_cast<const char*>(fh), idSize);
    uint32_t body = 0;
    int formatFlags = 0;
    if (version == 2) {
      body = BigEndian(fh + 3, 3);
    } else if (version == 3) {
      body = BigEndian(fh + 4, 4);
      formatFlags = fh[9];
    } else {
      // Version 4 sizes are synchsafe, but some writers put a plain number there: a size that
      // cannot be synchsafe is plain, and a large one after which no frame follows is plain
      // when a frame follows the plain one (as TagLib reads them).
      body = BigEndian(fh + 4, 4);
      if (fh[4] < 0x80 && fh[5] < 0x80 && fh[6] < 0x80 && fh[7] < 0x80) {
        const uint32_t synchsafe = Synchsafe(fh + 4);
        auto frameFollows = [&](uint64_t length) {
          unsigned char next[4];
          const uint64_t at = bytes.Position() + length;
          return at + 4 <= end && Read(at, next, 4) == 4 && std::all_of(next, next + 4, IsFrameIdChar);
        };
        if (synchsafe <= 127 || frameFollows(synchsafe) || !frameFollows(body)) body = synchsafe;
      }
      formatFlags = fh[9];
    }

    const bool text = IsTextFrame(id);
    const bool picture = IsPictureFrame(id);
    const bool inBounds = body <= (picture ? kId3v2PictureFrameLimit : kId3v2TextFrameLimit);
    if (picture && inBounds && !KeepPictures) {
      bytes.Skip(body);
      continue;
    }
    if (inBounds) {
      if (frames.size() + headerSize + body > kId3v2CopyLimit) {
        result.RestLeftOut = result.Bounded = true;
        break;
      }
      std::string frame(reinterpret_cast<const char*>(fh), headerSize);
      frame.resize(headerSize + body);
      if (bytes.Read(reinterpret_cast<unsigned char*>(frame.data()) + headerSize, body) != body) break;
      frames += frame;
      continue;
    }

    result.Bounded = true;
    // How the frame's data is stored: compressed or encrypted data cannot be cut, and the
    // bytes before the data (group, encryption method, data length) are not copied.
    bool sealed = false, frameUnsync = false;
    uint32_t extra = 0;
    if (version == 3) {
      sealed = (formatFlags & 0xC0) != 0;
      extra = (formatFlags & 0x20) != 0 ? 1 : 0;
    } else if (version == 4) {
      sealed = (formatFlags & 0x0C) != 0;
      frameUnsync = (formatFlags & 0x02) != 0;
      extra = ((formatFlags & 0x40) != 0 ? 1 : 0) + ((formatFlags & 0x01) != 0 ? 4 : 0);
    }
    if (sealed || extra > body || !(text || picture)) {
      bytes.Skip(body);
      continue;
    }
    bytes.Skip(extra);
    const uint32_t data = body - extra;
    std::string head(std::min<size_t>(data, frameUnsync ? 2 * kId3v2TextFrameLimit : kId3v2TextFrameLimit), '\0');
    head.resize(bytes.Read(reinterpret_cast<unsigned char*>(head.data()), head.size()));
    bytes.Skip(data - head.size());
    if (frameUnsync) head = Resynchronised(head);
    if (picture) {
      result.PicturesLeftOut.push_back(PictureOf(version, head, data));
      continue;
    }
    head.resize(std::min(head.size(), kId3v2TextFrameLimit));
    CutAtCharacter(id, head);
    frames.append(id);
    PutFrameSize(frames, version, static_cast<uint32_t>(head.size()));
    if (version > 2) {
      frames += static_cast<char>(fh[8]);  // the status flags stay
      frames += '\0';
    }
    frames += head;
    result.TextsCut = true;
  }
  if (!result.Bounded) return result;

  // The copy: the same version, without unsynchronisation, extended header or footer.
  result.Copy.assign("ID3", 3);
  result.Copy += static_cast<char>(version);
  result.Copy += static_cast<char>(h[4]);
  result.Copy += static_cast<char>(flags & ~(0x80 | 0x40 | 0x10));
  PutFrameSize(result.Copy, 4, static_cast<uint32_t>(frames.size()));
  result.Copy += frames;
  return result;
}

}  // namespace zelvo
