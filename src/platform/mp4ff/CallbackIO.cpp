#include "CallbackIO.h"

#include <cerrno>
#include <cstdio>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace zelvo::mp4 {

namespace {
constexpr int kBufferSize = 32 * 1024;
// Files beyond this are not probed for (1 TiB).
constexpr int64_t kLargestSize = int64_t{1} << 40;
}  // namespace

TCallbackIO::TCallbackIO(const mp4ff_callback_t& Callbacks) : FCallbacks(Callbacks) {
  if (FCallbacks.read == nullptr || FCallbacks.seek == nullptr) return;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
  if (buffer == nullptr) return;
  FContext = avio_alloc_context(buffer, kBufferSize, 0, this, &TCallbackIO::ReadPacket, nullptr,
                                &TCallbackIO::SeekStream);
  if (FContext == nullptr) av_free(buffer);
}

TCallbackIO::~TCallbackIO() {
  if (FContext != nullptr) {
    av_freep(&FContext->buffer);
    avio_context_free(&FContext);
  }
}

int TCallbackIO::ReadPacket(void* Opaque, uint8_t* Buffer, int Size) {
  return static_cast<TCallbackIO*>(Opaque)->Read(Buffer, Size);
}

int TCallbackIO::Read(uint8_t* Buffer, int Size) {
  if (Size <= 0) return 0;
  uint32_t got = FCallbacks.read(FCallbacks.user_data, Buffer, static_cast<uint32_t>(Size));
  if (got == 0) return AVERROR_EOF;
  if (got > static_cast<uint32_t>(Size)) got = static_cast<uint32_t>(Size);  // a callback that overstates
  FPos += got;
  return static_cast<int>(got);
}

bool TCallbackIO::MoveTo(int64_t Target) {
  if (Target < 0) return false;
  if (Target == FPos) return true;
  // The callback answers with the new position, 0 on an error.
  const uint32_t reached = FCallbacks.seek(FCallbacks.user_data, static_cast<uint64_t>(Target));
  if (reached != static_cast<uint32_t>(Target)) {
    FPos = -1;  // where the stream is now is unknown: the next move seeks again
    return false;
  }
  FPos = Target;
  return true;
}

// The smallest offset at which a read returns nothing: a binary search of about forty
// one-byte reads instead of reading the whole file.
int64_t TCallbackIO::FindSize() {
  const int64_t saved = FPos;
  uint8_t byte = 0;
  const auto hasByteAt = [&](int64_t offset) {
    if (!MoveTo(offset)) return false;
    const uint32_t got = FCallbacks.read(FCallbacks.user_data, &byte, 1);
    if (got == 0) return false;
    FPos += 1;
    return true;
  };
  int64_t low = 0;  // a size known to be at least this
  int64_t high = 1;
  while (high <= kLargestSize && hasByteAt(high - 1)) {
    low = high;
    high *= 2;
  }
  int64_t size = -1;
  if (high <= kLargestSize) {
    // Bytes exist below low; none at high - 1.
    while (high - low > 1) {
      const int64_t mid = low + (high - low) / 2;
      if (hasByteAt(mid - 1)) low = mid;
      else high = mid;
    }
    size = low;
  }
  if (!MoveTo(saved)) FPos = saved;
  return size;
}

int64_t TCallbackIO::SeekStream(void* Opaque, int64_t Offset, int Whence) {
  auto* self = static_cast<TCallbackIO*>(Opaque);
  Whence &= ~AVSEEK_FORCE;
  if (Whence == AVSEEK_SIZE || Whence == SEEK_END) {
    if (self->FSize == -2) self->FSize = self->FindSize();
    if (self->FSize < 0) return AVERROR(ENOSYS);
    if (Whence == AVSEEK_SIZE) return self->FSize;
  }
  int64_t target;
  switch (Whence) {
    case SEEK_SET: target = Offset; break;
    case SEEK_CUR: target = self->FPos + Offset; break;
    case SEEK_END: target = self->FSize + Offset; break;
    default: return AVERROR(EINVAL);
  }
  if (!self->MoveTo(target)) return AVERROR(EIO);
  return target;
}

bool TCallbackIO::ReadAt(int64_t Offset, uint8_t* Buffer, uint32_t Count) {
  if (!MoveTo(Offset)) return false;
  uint32_t total = 0;
  while (total < Count) {
    const uint32_t got = FCallbacks.read(FCallbacks.user_data, Buffer + total, Count - total);
    if (got > Count - total) FPos = -1;  // a callback that overstates: position unknown
    if (got == 0 || got > Count - total) break;
    total += got;
    FPos += got;
  }
  return total == Count;
}

}  // namespace zelvo::mp4
