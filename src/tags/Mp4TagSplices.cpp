// The MP4 layout of TagSplices.h: the iTunes item list (moov/udta/meta/ilst) with every item
// within bounds.
#include <cstring>
#include <optional>

#include "TagSplices.h"

namespace zelvo {
namespace {

struct TAtom {
  uint64_t At = 0, Size = 0;  // the whole atom
  uint32_t HeaderSize = 8;    // 16 with a 64-bit size
  char Name[4] = {};

  uint64_t Body() const { return At + HeaderSize; }
  uint64_t End() const { return At + Size; }
  bool Is(const char* Id) const { return std::memcmp(Name, Id, 4) == 0; }
};

uint64_t BigEndian(const unsigned char* b, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
  return v;
}

std::string Be32(uint64_t v) {
  return {static_cast<char>((v >> 24) & 0xFF), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>(v & 0xFF)};
}

std::optional<TAtom> AtomAt(const TReadAt& Read, uint64_t At, uint64_t End) {
  unsigned char h[16];
  if (At + 8 > End || Read(At, h, 8) != 8) return std::nullopt;
  TAtom a;
  a.At = At;
  std::memcpy(a.Name, h + 4, 4);
  a.Size = BigEndian(h, 4);
  if (a.Size == 1) {
    if (At + 16 > End || Read(At + 8, h + 8, 8) != 8) return std::nullopt;
    a.Size = BigEndian(h + 8, 8);
    a.HeaderSize = 16;
  } else if (a.Size == 0) {
    a.Size = End - At;  // to the end
  }
  if (a.Size < a.HeaderSize || a.Size > End - At) return std::nullopt;
  return a;
}

std::optional<TAtom> Child(const TReadAt& Read, uint64_t Begin, uint64_t End, const char* Id) {
  for (uint64_t at = Begin; at + 8 <= End;) {
    const std::optional<TAtom> a = AtomAt(Read, at, End);
    if (!a) return std::nullopt;
    if (a->Is(Id)) return a;
    at = a->End();
  }
  return std::nullopt;
}

// An item over the limits, rebuilt within them: the first value of a text item cut (at a
// character boundary), a free-form item's mean and name kept; empty when nothing of it is kept.
std::string BoundedItem(const TReadAt& Read, const TAtom& Item, TTagBounds& Bounds) {
  std::string children;
  for (uint64_t at = Item.Body(); at + 8 <= Item.End();) {
    const std::optional<TAtom> a = AtomAt(Read, at, Item.End());
    if (!a) break;
    at = a->End();
    if ((a->Is("mean") || a->Is("name")) && a->Size <= kId3v2TextFrameLimit) {
      std::string bytes(static_cast<size_t>(a->Size), '\0');
      if (Read(a->At, bytes.data(), bytes.size()) != bytes.size()) return {};
      children += bytes;
      continue;
    }
    if (!a->Is("data") || a->HeaderSize != 8 || a->Size < 16) continue;
    unsigned char head[8];
    if (Read(a->Body(), head, 8) != 8) return {};
    const uint64_t payload = a->Size - 16;
    if (Item.Is("covr")) {
      Bounds.PicturesLeftOut.push_back(TLeftOutPicture{3, payload});
      return {};
    }
    const uint32_t type = static_cast<uint32_t>(BigEndian(head + 1, 3));
    if (type != 1 && type != 2) return {};  // not text: left out
    std::string text(static_cast<size_t>(std::min<uint64_t>(payload, kId3v2TextFrameLimit)), '\0');
    if (Read(a->Body() + 8, text.data(), text.size()) != text.size()) return {};
    if (text.size() < payload) {
      if (type == 2) {
        text.resize(text.size() - text.size() % 2);
      } else {
        size_t end = text.size();
        while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
        if (end > 0 && static_cast<unsigned char>(text[end - 1]) >= 0xC0) --end;
        text.resize(end);
      }
      Bounds.TextsCut = true;
    }
    children += Be32(16 + text.size()) + "data" + std::string(reinterpret_cast<const char*>(head), 8) + text;
    return Be32(8 + children.size()) + std::string(Item.Name, 4) + children;
  }
  return {};
}

}  // namespace

std::vector<TSplice> Mp4TagSplices(TStream& File, bool KeepOffsets, TTagBounds& Bounds) {
  const int64_t fileSize = File.Size();
  const uint64_t size = fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0;
  const TReadAt read = ReadAtOf(File);
  const std::optional<TAtom> moov = Child(read, 0, size, "moov");
  const std::optional<TAtom> udta = moov ? Child(read, moov->Body(), moov->End(), "udta") : std::nullopt;
  const std::optional<TAtom> meta = udta ? Child(read, udta->Body(), udta->End(), "meta") : std::nullopt;
  if (!meta) return {};
  // A meta atom has version and flags before its children, but not in QuickTime's own form.
  uint64_t metaChildren = meta->Body();
  unsigned char peek[8];
  if (read(metaChildren, peek, 8) == 8 && std::memcmp(peek + 4, "hdlr", 4) != 0) metaChildren += 4;
  const std::optional<TAtom> ilst = Child(read, metaChildren, meta->End(), "ilst");
  if (!ilst) return {};

  std::vector<TSplice> splices;
  int64_t change = 0;
  TTagBounds bounds;
  for (uint64_t at = ilst->Body(); at + 8 <= ilst->End();) {
    const std::optional<TAtom> item = AtomAt(read, at, ilst->End());
    if (!item) break;
    at = item->End();
    const uint64_t limit = item->Is("covr") ? kId3v2PictureFrameLimit : kId3v2TextFrameLimit;
    if (item->Size <= limit || item->HeaderSize != 8) continue;
    std::string kept = BoundedItem(read, *item, bounds);
    if (KeepOffsets) {
      // The rest of the item's bytes stay where they are, as the body of a free atom.
      const uint64_t rest = item->Size - kept.size();
      kept += Be32(rest) + "free";
      splices.push_back(TSplice{item->At, kept.size(), std::move(kept)});
    } else {
      change += static_cast<int64_t>(kept.size()) - static_cast<int64_t>(item->Size);
      splices.push_back(TSplice{item->At, item->Size, std::move(kept)});
    }
  }
  if (splices.empty()) return {};
  if (!KeepOffsets) {
    // The atoms around the items shrink by as much; their sizes come first in the file.
    std::vector<TSplice> sizes;
    for (const TAtom& a : {*moov, *udta, *meta, *ilst}) {
      const uint64_t next = static_cast<uint64_t>(static_cast<int64_t>(a.Size) + change);
      if (a.HeaderSize == 16) {
        std::string field = Be32(next >> 32) + Be32(next & 0xFFFFFFFFu);
        sizes.push_back(TSplice{a.At + 8, 8, std::move(field)});
      } else {
        sizes.push_back(TSplice{a.At, 4, Be32(next)});
      }
    }
    splices.insert(splices.begin(), sizes.begin(), sizes.end());
  }
  Bounds.TextsCut = Bounds.TextsCut || bounds.TextsCut;
  Bounds.RestLeftOut = Bounds.RestLeftOut || bounds.RestLeftOut;
  for (const TLeftOutPicture& p : bounds.PicturesLeftOut) Bounds.PicturesLeftOut.push_back(p);
  return splices;
}

}  // namespace zelvo
