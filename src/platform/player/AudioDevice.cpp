#include "AudioDevice.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "SDL2Binding.h"

namespace zelvo {

namespace {

// SDL's subsystem start and stop and its device opening are not meant to race; several
// players (and their worker threads) may open devices at once.
std::mutex& SDLAudioCS() {
  static std::mutex cs;
  return cs;
}

SDL_AudioFormat SDLFormat(TDeviceSampleFormat Format) {
  switch (Format) {
    case TDeviceSampleFormat::dsU8: return AUDIO_U8;
    case TDeviceSampleFormat::dsS16: return AUDIO_S16LSB;
    case TDeviceSampleFormat::dsS32: return AUDIO_S32LSB;
  }
  return AUDIO_S16LSB;
}

size_t SampleBytes(TDeviceSampleFormat Format) {
  switch (Format) {
    case TDeviceSampleFormat::dsU8: return 1;
    case TDeviceSampleFormat::dsS16: return 2;
    case TDeviceSampleFormat::dsS32: return 4;
  }
  return 2;
}

}  // namespace

TAudioDevice::TAudioDevice(uint32_t SampleRate, uint32_t Channels, TDeviceSampleFormat Format,
                           size_t RingBytes)
    : FFormat(Format), FFrameBytes(SampleBytes(Format) * Channels) {
  if (!sdl::SDL2Loaded.load(std::memory_order_acquire))
    throw std::runtime_error(sdl::SDL2MissingMessage());
  if (SampleRate == 0 || Channels == 0 || Channels > 255)
    throw std::runtime_error("The audio format cannot be played.");
  FSilence = Format == TDeviceSampleFormat::dsU8 ? 0x80 : 0;
  // Whole frames only, so the callback never splits one.
  FRing.resize(std::max<size_t>(RingBytes / FFrameBytes, 1) * FFrameBytes);

  SDL_AudioSpec want{};
  want.freq = static_cast<int>(SampleRate);
  want.format = SDLFormat(Format);
  want.channels = static_cast<Uint8>(Channels);
  // About 20 ms per period: short enough for pause and volume to act at once.
  want.samples = SampleRate > 24000 ? 1024 : 512;
  want.callback = &TAudioDevice::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};

  std::lock_guard lock(SDLAudioCS());
  if (sdl::SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    const std::string reason = sdl::SDL_GetError();
    sdl::SDL_TLSCleanup();
    throw std::runtime_error("The audio output could not be started: " + reason);
  }
  // No allowed changes: SDL converts from exactly this format, so what is pushed is what plays.
  FDevice = sdl::SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (FDevice == 0) {
    const std::string reason = sdl::SDL_GetError();
    sdl::SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl::SDL_TLSCleanup();
    throw std::runtime_error("The audio device could not be opened: " + reason);
  }
}

TAudioDevice::~TAudioDevice() {
  std::lock_guard lock(SDLAudioCS());
  // Closing waits for SDL's audio thread, so no callback runs into this object afterwards.
  sdl::SDL_CloseAudioDevice(FDevice);
  sdl::SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // SDL frees its per-thread data (its error text) only for threads it started itself.
  sdl::SDL_TLSCleanup();
}

size_t TAudioDevice::Push(const uint8_t* Data, size_t Bytes) {
  std::lock_guard lock(FCS);
  size_t room = FRing.size() - FUsed;
  size_t take = std::min(room, Bytes);
  take -= take % FFrameBytes;
  size_t tail = (FHead + FUsed) % FRing.size();
  size_t done = 0;
  while (done < take) {
    const size_t n = std::min(take - done, FRing.size() - tail);
    std::memcpy(FRing.data() + tail, Data + done, n);
    done += n;
    tail = (tail + n) % FRing.size();
  }
  FUsed += take;
  if (take > 0) FIdlePeriods = 0;
  return take;
}

void TAudioDevice::WaitForRoom(std::chrono::milliseconds Timeout) {
  std::unique_lock lock(FCS);
  if (FUsed < FRing.size()) return;
  FConsumed.wait_for(lock, Timeout);
}

bool TAudioDevice::Drained() const {
  std::lock_guard lock(FCS);
  return FUsed == 0 && FIdlePeriods >= 1;
}

void TAudioDevice::WaitDrained(const std::function<bool()>& Cancelled) {
  std::unique_lock lock(FCS);
  while (!(FUsed == 0 && FIdlePeriods >= 1)) {
    lock.unlock();
    if (Cancelled()) return;
    lock.lock();
    FConsumed.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void TAudioDevice::SetPaused(bool Paused) { sdl::SDL_PauseAudioDevice(FDevice, Paused ? 1 : 0); }

void TAudioDevice::SetVolume(int Volume) { FVolume = std::clamp(Volume, 0, 100); }

void TAudioDevice::Callback(void* UserData, Uint8* Stream, int Len) {
  static_cast<TAudioDevice*>(UserData)->Fill(Stream, static_cast<size_t>(Len));
}

// SDL's audio thread: the next period from the ring, silence where the ring runs short.
void TAudioDevice::Fill(uint8_t* Stream, size_t Len) {
  size_t copied = 0;
  {
    std::lock_guard lock(FCS);
    const size_t take = std::min(Len, FUsed);
    while (copied < take) {
      const size_t n = std::min(take - copied, FRing.size() - FHead);
      std::memcpy(Stream + copied, FRing.data() + FHead, n);
      copied += n;
      FHead = (FHead + n) % FRing.size();
    }
    FUsed -= take;
    if (take == 0) ++FIdlePeriods;
  }
  FPlayedBytes += copied;
  FConsumed.notify_all();
  Scale(Stream, copied, FVolume.load());
  std::memset(Stream + copied, FSilence, Len - copied);
}

void TAudioDevice::Scale(uint8_t* Data, size_t Len, int Volume) const {
  if (Volume >= 100) return;
  switch (FFormat) {
    case TDeviceSampleFormat::dsU8:
      for (size_t i = 0; i < Len; ++i) Data[i] = static_cast<uint8_t>((Data[i] - 128) * Volume / 100 + 128);
      break;
    case TDeviceSampleFormat::dsS16:
      for (size_t i = 0; i + 2 <= Len; i += 2) {
        int16_t s;
        std::memcpy(&s, Data + i, 2);
        s = static_cast<int16_t>(s * Volume / 100);
        std::memcpy(Data + i, &s, 2);
      }
      break;
    case TDeviceSampleFormat::dsS32:
      for (size_t i = 0; i + 4 <= Len; i += 4) {
        int32_t s;
        std::memcpy(&s, Data + i, 4);
        s = static_cast<int32_t>(static_cast<int64_t>(s) * Volume / 100);
        std::memcpy(Data + i, &s, 4);
      }
      break;
  }
}

}  // namespace zelvo
