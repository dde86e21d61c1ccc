#pragma once
#include <cstdint>

#include "wmvcore.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace zelvo::wmv {

// An AVIOContext that reads only through the caller's IStream. The stream's position when
// the reader opens it counts as the start of the media; all moves are relative to the
// position kept here, so a stream whose Seek does not report where it landed still works.
class TStreamIO {
 public:
  explicit TStreamIO(IStream* Stream);
  ~TStreamIO();
  TStreamIO(const TStreamIO&) = delete;
  TStreamIO& operator=(const TStreamIO&) = delete;

  AVIOContext* Context() const { return FContext; }
  // Reads up to Count bytes at Offset (from the media start) without disturbing the
  // demuxer's reading; returns the count read.
  int64_t ReadAt(int64_t Offset, uint8_t* Buffer, int64_t Count);
  // Media bytes, -1 when the stream cannot say.
  int64_t Size() const { return FSize; }

 private:
  static int ReadPacket(void* Opaque, uint8_t* Buffer, int Size);
  static int64_t SeekStream(void* Opaque, int64_t Offset, int Whence);
  int Read(uint8_t* Buffer, int Size);
  bool MoveTo(int64_t Target);

  TComPtr<IStream> FStream;
  AVIOContext* FContext = nullptr;
  int64_t FPos = 0;    // relative to the media start
  int64_t FSize = -1;  // media bytes, -1 when the stream cannot say
};

}  // namespace zelvo::wmv
