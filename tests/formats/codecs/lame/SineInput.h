/*
 * Feeds the program's PCM pipeline from computed sines instead of a file. InitInput resets the
 * read state and counts starts, throwing instead when failInit is set. ReadData then hands out
 * blocks of whole frames computed from the absolute frame position, so each tone continues
 * seamlessly from one block to the next. FlushInput counts stops and clears Busy. The counters and
 * failInit are atomics, so a test can read or set them while the input runs on another thread.
 */
#pragma once
// A PCM input that generates sines, so writer tests need no reader of any format: channel c
// carries a tone of FrequencyOf(c) Hz at half of full scale, in 8 (unsigned), 16, 24 or
// 32-bit (signed little-endian) samples.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "Au_Classes.h"

namespace zelvo::testing {

class SineInput : public TAuInput {
 public:
  SineInput(uint32_t sampleRate, uint32_t channels, uint32_t bits, int64_t frames,
            uint32_t blockBytes = 4096)
      : FRate(sampleRate), FChannels(channels), FBits(bits), FFrames(frames), FBlock(blockBytes) {}

  uint32_t BitsPerSample() override { return FBits; }
  uint32_t Channels() override { return FChannels; }
  uint32_t SampleRate() override { return FRate; }
  int64_t TotalSamples() override { return FFrames; }

  static double FrequencyOf(uint32_t channel) { return channel == 0 ? 440.0 : 1000.0; }
  uint32_t FrameBytes() const { return FChannels * FBits / 8; }
  int64_t TotalBytes() const { return FFrames * FrameBytes(); }

  std::atomic<int> inits{0}, flushes{0};
  std::atomic<bool> failInit{false};
  // White noise of this peak level added to every sample (a signal that needs bits).
  double noise = 0;

 protected:
  void InitInput() override {
    ++inits;
    // Throws before Busy is set, so a refused start leaves the input idle.
    if (failInit.load()) throw EAuException("sine input refused to start");
    Busy = true;
    FPosition = 0;
    FSize = TotalBytes();
    FSampleSize = static_cast<uint16_t>(FrameBytes());
    FDone = 0;
  }
  void FlushInput() override {
    ++flushes;
    Busy = false;
  }
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override {
    const int64_t left = TotalBytes() - FDone;
    // A block is the smallest of what is left, what the caller asks for and the block limit, cut
    // down to whole frames. For 16-bit stereo (4-byte frames), a 4098-byte request yields 1024
    // frames. Once less than one frame remains, Bytes comes back 0, which ends the data.
    const uint32_t wanted = static_cast<uint32_t>(std::min<int64_t>({left, Bytes, FBlock}));
    const uint32_t frames = wanted / FrameBytes();
    FBuf.assign(static_cast<size_t>(frames) * FrameBytes(), 0);
    uint8_t* out = FBuf.data();
    const int64_t first = FDone / FrameBytes();
    for (uint32_t f = 0; f < frames; ++f) {
      for (uint32_t c = 0; c < FChannels; ++c) {
        // Time comes from the frame's index in the whole run, not in the block.
        const double t = static_cast<double>(first + f) / FRate;
        double v = 0.5 * std::sin(2 * std::numbers::pi * FrequencyOf(c) * t);
        if (noise > 0) {
          // This is a 64-bit multiply-add step. The top 53 bits divided by 2^53 fall in [0, 1),
          // which is then mapped to [-1, 1) and scaled by noise.
          FNoiseState = FNoiseState * 6364136223846793005ULL + 1442695040888963407ULL;
          v += noise * (static_cast<double>(FNoiseState >> 11) / 9007199254740992.0 * 2 - 1);
        }
        out = Put(out, v);
      }
    }
    FDone += FBuf.size();
    FPosition += static_cast<int64_t>(FBuf.size());
    Buffer = FBuf.data();
    Bytes = static_cast<uint32_t>(FBuf.size());
  }

 private:
  uint8_t* Put(uint8_t* out, double v) {
    switch (FBits) {
      case 8:
        *out++ = static_cast<uint8_t>(128 + std::lround(v * 127));
        return out;
      // 0.5 · 32767 = 16383.5, which lround takes to 16384.
      case 16: return PutLE(out, std::lround(v * 32767), 2);
      case 24: return PutLE(out, std::lround(v * 8388607), 3);
      // Any width other than 8, 16 or 24 is written as four bytes.
      default: return PutLE(out, std::lround(v * 2147483647.0), 4);
    }
  }
  static uint8_t* PutLE(uint8_t* out, long value, int bytes) {
    // Passing through int32 keeps negatives in two's complement, so -1 written as 24 bits is FF FF
    // FF.
    const auto u = static_cast<uint32_t>(static_cast<int32_t>(value));
    for (int i = 0; i < bytes; ++i) *out++ = static_cast<uint8_t>(u >> (8 * i));
    return out;
  }

  uint32_t FRate, FChannels, FBits;
  int64_t FFrames;
  uint32_t FBlock;
  // Counts bytes handed out in the current run; InitInput resets it to 0.
  int64_t FDone = 0;
  uint64_t FNoiseState = 1;
  std::vector<uint8_t> FBuf;
};

}  // namespace zelvo::testing
