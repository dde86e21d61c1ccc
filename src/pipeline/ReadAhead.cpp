/*
 * Buffers a TStream. Small reads are served from one block filled by a single stream read, while
 * reads of a block or more bypass it. The reader tracks the stream offset of its block, so seeks
 * inside the filled range need no stream call.
 */
#include "ReadAhead.h"

#include <algorithm>
#include <cstring>

namespace zelvo {

// At least one byte, so a block read always asks for something.
TReadAhead::TReadAhead(size_t BlockBytes) : FBlockBytes(std::max<size_t>(BlockBytes, 1)) {}

void TReadAhead::Attach(TStream* Stream) {
  FStream = Stream;
  // The block is allocated once, at the first attach to a stream.
  if (Stream != nullptr && FBlock.empty()) FBlock.resize(FBlockBytes);  // at first use
  Restart(Stream != nullptr ? Stream->Position() : 0);
}

void TReadAhead::Restart(int64_t StreamPosition) {
  FBlockStart = StreamPosition;
  FFill = FPos = 0;
}

int64_t TReadAhead::Read(void* Buffer, int64_t Count) {
  if (FStream == nullptr || Count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t total = 0;
  while (total < Count) {
    if (FPos < FFill) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(FFill - FPos), Count - total));
      std::memcpy(out + total, FBlock.data() + FPos, n);
      FPos += n;
      total += static_cast<int64_t>(n);
      continue;
    }
    // The block is used up, so the next one starts where this one ended.
    Restart(FBlockStart + static_cast<int64_t>(FFill));
    const int64_t wanted = Count - total;
    if (wanted >= static_cast<int64_t>(FBlock.size())) {
      // A block or more: straight into the caller's memory, no copy.
      const int64_t n = FStream->Read(out + total, wanted);
      if (n <= 0) break;
      // The stream has moved past the direct read, so the empty block now starts there.
      FBlockStart += n;
      total += n;
      continue;
    }
    const int64_t n = FStream->Read(FBlock.data(), static_cast<int64_t>(FBlock.size()));
    if (n <= 0) break;
    FFill = static_cast<size_t>(n);
  }
  return total;
}

int64_t TReadAhead::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (FStream == nullptr) return 0;
  const int64_t here = FBlockStart + static_cast<int64_t>(FPos);
  if (Origin == TSeekOrigin::soEnd) {
    // A target relative to the end is unknown here, so the stream always seeks.
    Restart(FStream->Seek(Offset, TSeekOrigin::soEnd));
    return FBlockStart;
  }
  const int64_t target = Origin == TSeekOrigin::soCurrent ? here + Offset : Offset;
  // Up to and including the filled end counts as inside. With a block at 0 filled with 100 bytes,
  // a seek to 100 needs no stream call, and the next read refills from offset 100.
  if (target >= FBlockStart && target <= FBlockStart + static_cast<int64_t>(FFill)) {
    FPos = static_cast<size_t>(target - FBlockStart);
    return target;
  }
  Restart(FStream->Seek(target, TSeekOrigin::soBeginning));
  return FBlockStart;
}

}  // namespace zelvo
