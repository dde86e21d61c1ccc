#pragma once
#include <cstdint>

#include "mp4ff.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace zelvo::mp4 {

// An AVIOContext that reads only through the caller's callbacks. The callbacks can neither
// tell the position nor the size, so the position is kept here and the size is found, when
// the demuxer asks for it, by probing where reads stop returning bytes.
class TCallbackIO {
 public:
  explicit TCallbackIO(const mp4ff_callback_t& Callbacks);
  ~TCallbackIO();
  TCallbackIO(const TCallbackIO&) = delete;
  TCallbackIO& operator=(const TCallbackIO&) = delete;

  AVIOContext* Context() const { return FContext; }
  // Reads exactly Count bytes at Offset; false when the stream has fewer.
  bool ReadAt(int64_t Offset, uint8_t* Buffer, uint32_t Count);

 private:
  static int ReadPacket(void* Opaque, uint8_t* Buffer, int Size);
  static int64_t SeekStream(void* Opaque, int64_t Offset, int Whence);
  int Read(uint8_t* Buffer, int Size);
  bool MoveTo(int64_t Target);
  int64_t FindSize();

  mp4ff_callback_t FCallbacks;
  AVIOContext* FContext = nullptr;
  int64_t FPos = 0;
  int64_t FSize = -2;  // -2: not probed yet; -1: cannot be found
};

}  // namespace zelvo::mp4
