#include "AudioDeviceOut.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "SDL2Binding.h"

namespace zelvo {

namespace {

constexpr uint32_t kChunkBytes = 16384;
// Half a second in the ring: enough to ride out a slow decode; the volume and a pause act in
// the device's own period whatever is buffered.
constexpr uint32_t kRingMilliseconds = 500;

}  // namespace

TAudioDeviceOut::TAudioDeviceOut(TComponent* AOwner) : TAuOutput(AOwner) {}

TAudioDeviceOut::~TAudioDeviceOut() { Shutdown(); }

void TAudioDeviceOut::SetVolume(int Value) {
  FVolume = std::clamp(Value, 0, 100);
  std::lock_guard lock(FDeviceCS);
  if (FDevice) FDevice->SetVolume(FVolume.load());
}

void TAudioDeviceOut::SetDevicePaused(bool Value) {
  FDevicePaused = Value;
  std::lock_guard lock(FDeviceCS);
  if (FDevice && FStarted) FDevice->SetPaused(Value);
}

double TAudioDeviceOut::PlayedSeconds() {
  std::lock_guard lock(FDeviceCS);
  if (!FDevice) return FLastPlayedSeconds;
  return FBytesPerSecond > 0 ? static_cast<double>(FDevice->PlayedBytes()) / FBytesPerSecond : 0;
}

void TAudioDeviceOut::StartDevice() {
  std::lock_guard lock(FDeviceCS);
  if (!FDevice || FStarted) return;
  FStarted = true;
  FDevice->SetPaused(FDevicePaused.load());
}

void TAudioDeviceOut::PrepareOutput() {
  // A Stop that met an output already finishing leaves the flag set; this run has not been
  // stopped (a Stop from here on sets it again).
  FStopped = false;
  FInputEnded = false;
  FPending.clear();
  TAuInput* in = Input();
  sdl::LoadSDL2Library();
  if (!sdl::SDL2Loaded.load()) throw EAuException(sdl::SDL2MissingMessage());
  BeginInput(*in);

  FBits = in->BitsPerSample();
  const uint32_t channels = in->Channels();
  const uint32_t rate = in->SampleRate();
  TDeviceSampleFormat format;
  switch (FBits) {
    case 8: format = TDeviceSampleFormat::dsU8; break;
    case 16: format = TDeviceSampleFormat::dsS16; break;
    case 24:  // widened to 32 bits: the device has no packed 24-bit format
    case 32: format = TDeviceSampleFormat::dsS32; break;
    default: throw EAuException("The audio format cannot be played.");
  }
  FFrameBytes = channels * FBits / 8;
  const uint32_t deviceFrame = channels * (FBits == 24 ? 32 : FBits) / 8;
  const size_t ring = static_cast<size_t>(rate) * deviceFrame * kRingMilliseconds / 1000;
  std::unique_ptr<TAudioDevice> device;
  try {
    device = std::make_unique<TAudioDevice>(rate, channels, format, ring);
  } catch (const std::runtime_error& e) {
    throw EAuException(e.what());
  }
  device->SetVolume(FVolume.load());
  std::lock_guard lock(FDeviceCS);
  FDevice = std::move(device);
  FBytesPerSecond = static_cast<double>(rate) * deviceFrame;
  FLastPlayedSeconds = 0;
  FStarted = false;  // held until the ring is full or the input ends: no gap at the start
}

bool TAudioDeviceOut::ProcessChunk(bool Abort) {
  if (Abort) return false;
  uint8_t* data = nullptr;
  uint32_t bytes = kChunkBytes;
  Input()->GetData(data, bytes);
  if (bytes == 0) {
    FInputEnded = true;
    return false;
  }
  FPending.insert(FPending.end(), data, data + bytes);
  return PlayPending();
}

bool TAudioDeviceOut::PlayPending() {
  const size_t whole = FPending.size() - FPending.size() % FFrameBytes;
  const uint8_t* out = FPending.data();
  size_t length = whole;
  if (FBits == 24) {
    // Each 3-byte sample becomes the top three bytes of a 32-bit one.
    const size_t samples = whole / 3;
    FConverted.resize(samples * 4);
    for (size_t i = 0; i < samples; ++i) {
      FConverted[i * 4] = 0;
      std::memcpy(&FConverted[i * 4 + 1], &FPending[i * 3], 3);
    }
    out = FConverted.data();
    length = FConverted.size();
  }
  while (length > 0) {
    const size_t taken = FDevice->Push(out, length);
    out += taken;
    length -= taken;
    if (length == 0) break;
    StartDevice();  // the ring is full: time to be heard
    if (FStopped.load()) return false;
    FDevice->WaitForRoom(std::chrono::milliseconds(20));
  }
  FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(whole));
  return true;
}

void TAudioDeviceOut::FinishOutput() {
  if (FDevice) {
    // The end of the input is played out; a stop or an error drops what is buffered.
    if (FInputEnded && !FStopped.load()) {
      StartDevice();
      FDevice->WaitDrained([this] { return FStopped.load(); });
    }
    std::lock_guard lock(FDeviceCS);
    if (FBytesPerSecond > 0) FLastPlayedSeconds = static_cast<double>(FDevice->PlayedBytes()) / FBytesPerSecond;
    FDevice.reset();
    FStarted = false;
  }
  FPending.clear();
  std::vector<uint8_t>().swap(FConverted);
  if (const std::string failure = EndInput(); !failure.empty()) throw EAuException(failure);
}

}  // namespace zelvo
