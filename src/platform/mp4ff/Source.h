#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp4ff.h"

namespace zelvo::mp4 {

// The caller's stream, read only through its callbacks. Box headers and small boxes come from
// a window of the file read in one piece, so walking the boxes costs few calls; tables are read
// in pieces that grow only as the stream really yields bytes; a sample is one read at its offset.
// The callbacks tell neither the position nor the size: the position is kept here, and the end
// is where reads stop returning bytes.
class TSource {
 public:
  explicit TSource(const mp4ff_callback_t& Callbacks) : FCallbacks(Callbacks) {}
  TSource(const TSource&) = delete;
  TSource& operator=(const TSource&) = delete;

  bool Usable() const { return FCallbacks.read != nullptr && FCallbacks.seek != nullptr; }
  // Copies Count bytes at Offset; false when the stream holds fewer.
  bool ReadAt(uint64_t Offset, uint8_t* Buffer, size_t Count);
  // Count bytes at Offset into Bytes; false (and Bytes empty) when the stream holds fewer or
  // Count is over Limit. Memory follows the bytes read, never the count asked for.
  bool ReadBlock(uint64_t Offset, uint64_t Count, uint64_t Limit, std::vector<uint8_t>& Bytes);
  // Count bytes at Offset straight into Buffer, past the window (a sample).
  bool ReadDirect(uint64_t Offset, uint8_t* Buffer, uint32_t Count);

 private:
  bool MoveTo(uint64_t Target);
  // Reads until Count bytes or the end; the bytes read, or -1 when the stream misbehaved.
  int64_t ReadHere(uint8_t* Buffer, size_t Count);
  bool FillWindow(uint64_t Offset);

  mp4ff_callback_t FCallbacks;
  uint64_t FPos = 0;
  bool FPosKnown = false;  // false after a failed seek or a read that claimed too much
  std::vector<uint8_t> FWindow;
  uint64_t FWindowStart = 0;
};

}  // namespace zelvo::mp4
