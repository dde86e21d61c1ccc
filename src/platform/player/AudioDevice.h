#pragma once
// TAudioDevice: SDL2's default output device fed from a ring buffer. A writer thread pushes
// interleaved PCM; SDL's audio thread pulls it in its callback, where the volume is applied,
// so a volume change or a pause is heard at once however much is buffered.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace zelvo {

enum class TDeviceSampleFormat { dsU8, dsS16, dsS32 };

class TAudioDevice {
 public:
  // Opens the default output device, paused, for interleaved little-endian PCM of exactly
  // this format (SDL converts for the hardware when it must). SDL2 must be loaded
  // (sdl::LoadSDL2Library). Raises std::runtime_error with SDL's reason on failure.
  TAudioDevice(uint32_t SampleRate, uint32_t Channels, TDeviceSampleFormat Format,
               size_t RingBytes);
  ~TAudioDevice();
  TAudioDevice(const TAudioDevice&) = delete;
  TAudioDevice& operator=(const TAudioDevice&) = delete;

  // Takes as much of Data as the ring has room for, whole frames only; never blocks.
  size_t Push(const uint8_t* Data, size_t Bytes);
  // Waits until the device has taken something from the ring or Timeout passes.
  void WaitForRoom(std::chrono::milliseconds Timeout);
  // Whether everything pushed has been handed to the device and a further period has been
  // asked for since, so the last data has reached the output.
  bool Drained() const;
  // Waits until Drained or Cancelled() holds; polls Cancelled at least every 20 ms.
  void WaitDrained(const std::function<bool()>& Cancelled);

  void SetPaused(bool Paused);
  // 0..100; 100 hands the samples on unchanged.
  void SetVolume(int Volume);
  int Volume() const { return FVolume.load(); }
  size_t FrameBytes() const { return FFrameBytes; }
  // The bytes of pushed audio the device has taken to play so far.
  uint64_t PlayedBytes() const { return FPlayedBytes.load(); }

 private:
  static void Callback(void* UserData, Uint8* Stream, int Len);
  void Fill(uint8_t* Stream, size_t Len);
  void Scale(uint8_t* Data, size_t Len, int Volume) const;

  TDeviceSampleFormat FFormat;
  size_t FFrameBytes;
  uint8_t FSilence = 0;
  SDL_AudioDeviceID FDevice = 0;

  mutable std::mutex FCS;  // the ring and the counters below
  std::condition_variable FConsumed;
  std::vector<uint8_t> FRing;
  size_t FHead = 0;  // next byte to play
  size_t FUsed = 0;
  uint32_t FIdlePeriods = 0;  // periods asked for with the ring empty, since the last data
  std::atomic<int> FVolume{100};
  std::atomic<uint64_t> FPlayedBytes{0};
};

}  // namespace zelvo
