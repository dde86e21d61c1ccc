#pragma once
// TAudioDeviceOut: an output that plays its input through the audio device instead of
// writing a file. The run ends when the input is exhausted and the device has played the
// last of it; a stop ends it at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "AudioDevice.h"
#include "Au_Classes.h"

namespace zelvo {

class TAudioDeviceOut : public TAuOutput {
 public:
  explicit TAudioDeviceOut(TComponent* AOwner = nullptr);
  ~TAudioDeviceOut() override;

  // 0..100, heard at once, also in the middle of a run; 100 plays the samples unchanged.
  int Volume() const { return FVolume.load(); }
  void SetVolume(int Value);
  // Holds the device silent without ending the run (the run waits for it); takes effect at
  // once, and a run started while it is set begins held.
  bool DevicePaused() const { return FDevicePaused.load(); }
  void SetDevicePaused(bool Value);
  // Seconds of the current (or last) run the device has played.
  double PlayedSeconds();

 protected:
  void PrepareOutput() override;
  bool ProcessChunk(bool Abort) override;
  void FinishOutput() override;

 private:
  // Lets the device play (or stay held when DevicePaused); under FDeviceCS.
  void StartDevice();
  // Hands the whole frames of FPending to the device, in its format; false when stopped.
  bool PlayPending();

  std::mutex FDeviceCS;  // FDevice's existence, FStarted, against the main thread's setters
  std::unique_ptr<TAudioDevice> FDevice;
  bool FStarted = false;
  double FBytesPerSecond = 0;  // of the device's format, under FDeviceCS
  double FLastPlayedSeconds = 0;  // what the last device played, under FDeviceCS
  std::atomic<int> FVolume{100};
  std::atomic<bool> FDevicePaused{false};

  // Worker only.
  bool FInputEnded = false;
  uint32_t FBits = 0;
  uint32_t FFrameBytes = 0;  // of the input's PCM
  std::vector<uint8_t> FPending;  // input bytes not yet played, less than a frame after each chunk
  std::vector<uint8_t> FConverted;
};

}  // namespace zelvo
