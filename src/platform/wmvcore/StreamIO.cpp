/*
 * Adapts a caller's IStream to FFmpeg's read callbacks, keeping its own position relative to where
 * the stream stood when handed over. The demuxer's reads and seeks arrive through ReadPacket and
 * SeekStream. ReadAt makes an extra read elsewhere and then moves back to the demuxer's position.
 */
#include "StreamIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace zelvo::wmv {

namespace {
constexpr int kBufferSize = 64 * 1024;
}

TStreamIO::TStreamIO(IStream* Stream) {
  Stream->AddRef();
  FStream = TComPtr<IStream>::Attach(Stream);
  // Where the media starts: only known when the stream reports positions.
  constexpr uint64_t kUnreported = std::numeric_limits<uint64_t>::max();
  uint64_t base = kUnreported;
  // A failed seek, or a sentinel the seek left unchanged, means the stream cannot say where it is;
  // its current position is then taken as offset 0.
  if (Failed(FStream->Seek(0, STREAM_SEEK_CUR, &base)) || base == kUnreported) base = 0;
  STATSTG stat{};
  // The media size is the stream size minus the starting offset. It stays -1 when Stat fails or
  // reports less than the start.
  if (Succeeded(FStream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize >= base)
    FSize = static_cast<int64_t>(stat.cbSize - base);
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
  if (buffer == nullptr) return;
  // The context is read-only, with write flag 0 and no write callback. On failure Context() stays
  // null, which the reader reports as out of memory.
  FContext = avio_alloc_context(buffer, kBufferSize, 0, this, &TStreamIO::ReadPacket, nullptr,
                                &TStreamIO::SeekStream);
  if (FContext == nullptr) av_free(buffer);
}

TStreamIO::~TStreamIO() {
  if (FContext != nullptr) {
    // Freed through the context, since FFmpeg may have replaced the buffer it was given.
    av_freep(&FContext->buffer);
    avio_context_free(&FContext);
  }
}

int TStreamIO::ReadPacket(void* Opaque, uint8_t* Buffer, int Size) {
  return static_cast<TStreamIO*>(Opaque)->Read(Buffer, Size);
}

int TStreamIO::Read(uint8_t* Buffer, int Size) {
  if (Size <= 0) return 0;
  ULONG got = 0;
  const HRESULT hr = FStream->Read(Buffer, static_cast<ULONG>(Size), &got);
  // Both a failed read and an empty read end the stream for FFmpeg.
  if (Failed(hr) || got == 0) return AVERROR_EOF;
  if (got > static_cast<ULONG>(Size)) got = static_cast<ULONG>(Size);  // a stream that overstates
  FPos += got;
  return static_cast<int>(got);
}

bool TStreamIO::MoveTo(int64_t Target) {
  if (Target < 0) return false;
  if (Target == FPos) return true;
  // Seeks by the difference from the kept position, so the stream never has to report its own
  // position.
  if (Failed(FStream->Seek(Target - FPos, STREAM_SEEK_CUR, nullptr))) return false;
  FPos = Target;
  return true;
}

int64_t TStreamIO::SeekStream(void* Opaque, int64_t Offset, int Whence) {
  auto* self = static_cast<TStreamIO*>(Opaque);
  // The force flag only asks for a seek even if it is costly, so it is stripped and ignored.
  Whence &= ~AVSEEK_FORCE;
  int64_t target;
  switch (Whence) {
    case AVSEEK_SIZE:
      // A size request returns the size without moving.
      return self->FSize >= 0 ? self->FSize : AVERROR(ENOSYS);
    case SEEK_SET:
      target = Offset;
      break;
    case SEEK_CUR:
      target = self->FPos + Offset;
      break;
    case SEEK_END:
      if (self->FSize < 0) return AVERROR(ENOSYS);
      target = self->FSize + Offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (!self->MoveTo(target)) return AVERROR(EIO);
  return target;
}

int64_t TStreamIO::ReadAt(int64_t Offset, uint8_t* Buffer, int64_t Count) {
  const int64_t saved = FPos;
  int64_t total = 0;
  if (MoveTo(Offset)) {
    while (total < Count) {
      // Reads in pieces of at most 64 KiB. For example, 200000 bytes come as 65536, 65536, 65536
      // and 3392, and reading stops early at the end of the stream.
      const int chunk = static_cast<int>(std::min<int64_t>(Count - total, kBufferSize));
      const int got = Read(Buffer + total, chunk);
      if (got <= 0) break;
      total += got;
    }
  }
  // Put the stream back where the demuxer left it.
  if (!MoveTo(saved)) FPos = saved;
  return total;
}

}  // namespace zelvo::wmv
