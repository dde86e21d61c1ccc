/*
 * Walks MP4 boxes laid end to end. ReadHeader reads an 8-byte header, or 16 bytes when the 32-bit
 * size is 1, and cuts the box's end to the parent's End. ForEachBox moves from each box's end to
 * the next, and stops at a bad header, a nonprintable top-level type, a false from Visit, or a box
 * running to an unknown end.
 */
#include "Box.h"

#include "ByteView.h"

namespace zelvo::mp4 {

namespace {

// A code of four characters a file writer would use (letters, digits, space, '©').
bool Printable(uint32_t Type) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint32_t c = (Type >> shift) & 0xFF;
    // Any byte outside printable ASCII other than 0xA9 fails the code.
    if ((c < 0x20 || c > 0x7E) && c != 0xA9) return false;
  }
  return true;
}

bool ReadHeader(TSource& Source, uint64_t Offset, uint64_t End, TBox& Box) {
  // With End unknown, only the read below decides whether the 8 header bytes exist.
  if (End != kUnknownEnd && (End < Offset || End - Offset < 8)) return false;
  uint8_t header[8];
  if (!Source.ReadAt(Offset, header, sizeof header)) return false;
  Box.Start = Offset;
  Box.Type = BigEndian32(header + 4);
  uint64_t size = BigEndian32(header);
  uint64_t headerSize = 8;
  if (size == 1) {
    if (End != kUnknownEnd && End - Offset < 16) return false;
    uint8_t large[8];
    if (!Source.ReadAt(Offset + 8, large, sizeof large)) return false;
    size = BigEndian64(large);
    headerSize = 16;
  }
  Box.PayloadStart = Offset + headerSize;
  if (size == 0) {
    Box.End = End;
  } else {
    if (size < headerSize) return false;
    // With End unknown, the size must keep Offset + size below kUnknownEnd, so a real end never
    // reads as "unknown" or wraps; with End known, offset 100 and size 50 under End 120 gives an
    // end of 120.
    const bool fits = End == kUnknownEnd ? size <= kUnknownEnd - 1 - Offset : size <= End - Offset;
    Box.End = fits ? Offset + size : End;
  }
  return true;
}

}  // namespace

void ForEachBox(TSource& Source, uint64_t Begin, uint64_t End, bool TopLevel,
                const std::function<bool(const TBox&)>& Visit) {
  uint64_t offset = Begin;
  while (End == kUnknownEnd || offset < End) {
    TBox box;
    if (!ReadHeader(Source, offset, End, box)) return;
    // Trailing bytes whose type is no printable code end a top-level walk rather than being
    // visited.
    if (TopLevel && !Printable(box.Type)) return;
    if (!Visit(box) || box.End == kUnknownEnd) return;
    offset = box.End;
  }
}

}  // namespace zelvo::mp4
