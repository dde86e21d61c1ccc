#pragma once
// Reading a stream through a block of read-ahead: a decoder that asks for a frame header, then
// a few hundred bytes of frame, then the next header costs one system call per block instead
// of two per frame. Seeks inside the block move within it; others go to the stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Streams.h"

namespace zelvo {

class TReadAhead {
 public:
  explicit TReadAhead(size_t BlockBytes = 64 * 1024);

  // Reads Stream from its current position on (nullptr detaches). While attached, the stream's
  // own position is this reader's business: nobody else may read or seek it.
  void Attach(TStream* Stream);

  // As TStream: the count read (0 at the end), the new position; the stream's errors pass.
  int64_t Read(void* Buffer, int64_t Count);
  int64_t Seek(int64_t Offset, TSeekOrigin Origin);

 private:
  void Restart(int64_t StreamPosition);

  TStream* FStream = nullptr;
  size_t FBlockBytes;
  std::vector<uint8_t> FBlock;
  int64_t FBlockStart = 0;  // the stream's offset of FBlock[0]
  size_t FFill = 0, FPos = 0;
};

}  // namespace zelvo
