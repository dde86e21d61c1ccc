#pragma once
// A headerless PCM reader over a stream or a file: the smallest complete file input, for
// exercising the endpoint logic (ranges, looping, seeking, lazy opening) on its own.
#include <vector>

#include "Au_Classes.h"

namespace zelvo::testing {

class RawFileIn : public TAuFileIn {
 public:
  RawFileIn(uint32_t rate, uint32_t channels, uint32_t bits) : FRate(rate), FCh(channels), FBits(bits) {}
  ~RawFileIn() override { CloseSource(); }
  int opens = 0;

 protected:
  void OpenSource() override {
    std::lock_guard lock(OpenCS);
    if (FOpened.load() > 0) return;
    FValid = true;
    OpenSourceStream();
    ++opens;
    FChan = FCh;
    FBPS = FBits;
    FSR = FRate;
    FSize = FStream->Size();
    FOpened += 1;
  }
  void CloseSource() override {
    std::lock_guard lock(OpenCS);
    if (FOpened.load() == 0) return;
    if (FStreamAssigned) {
      FStream->SetPosition(0);
    } else {
      ReleaseOwnedStream();
    }
    FOpened = 0;
  }
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override {
    if (!Busy.load()) throw EAuException("The Stream is not opened");
    const uint32_t frame = FSampleSize.load();
    if (BufStart > BufEnd) {
      BufStart = 1;
      BufEnd = static_cast<uint32_t>(FStream->Read(FBuf, sizeof FBuf - sizeof FBuf % frame));
    }
    Bytes -= Bytes % frame;
    Bytes = std::min(Bytes, BufEnd - BufStart + 1);
    Buffer = FBuf + BufStart - 1;
    BufStart += Bytes;
  }
  bool SeekSample(int64_t& SampleNum) override {
    BufStart = 1;
    BufEnd = 0;
    FStream->SetPosition(SampleNum * FSampleSize.load());
    return true;
  }

 private:
  uint32_t FRate, FCh, FBits;
  uint8_t FBuf[4096];
};

// 16-bit mono frames whose value is their own index (mod 65536), so any frame can be told
// from its neighbours.
inline std::vector<uint8_t> CountingFrames(int64_t frames) {
  std::vector<uint8_t> bytes(static_cast<size_t>(frames) * 2);
  for (int64_t i = 0; i < frames; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(i & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((i >> 8) & 0xFF);
  }
  return bytes;
}

inline uint16_t FrameAt(const std::vector<uint8_t>& bytes, size_t frame) {
  return static_cast<uint16_t>(bytes[2 * frame] | (bytes[2 * frame + 1] << 8));
}

}  // namespace zelvo::testing
