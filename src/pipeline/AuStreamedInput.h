#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "AuInput.h"
#include "Streams.h"

namespace zelvo {

// An input reading from a byte stream, with a playable range (start and end frame),
// looping and seeking. A stream set from outside is never freed by the reader.
class TAuStreamedInput : public TAuInput {
 public:
  explicit TAuStreamedInput(TComponent* AOwner = nullptr);

  virtual void SetStream(TStream* Value);
  TStream* Stream() const { return FStream; }

  bool Loop() const { return FLoop.load(); }
  void SetLoop(bool Value) { FLoop = Value; }
  int64_t StartSample() const { return FStartSample.load(); }
  void SetStartSample(int64_t Value) { FStartSample = Value; }
  int64_t EndSample() const { return FEndSample.load(); }
  void SetEndSample(int64_t Value) { FEndSample = Value; }

  // Reposition within the range during a run, or choose the range start before one.
  bool Seek(int64_t SampleNum);

  void GetData(uint8_t*& Buffer, uint32_t& Bytes) override;

 protected:
  // Position the source so the next ReadData starts at absolute frame SampleNum; may store
  // the frame actually reached.
  virtual bool SeekSample(int64_t& SampleNum) = 0;

  void RestartLoop();  // under DataCS
  // ReadData; a failure of the data after part of the source was delivered ends the run
  // there with a warning (false); one before anything was delivered, or an I/O error, is
  // raised.
  bool ReadOrEndEarly(uint8_t*& Buffer, uint32_t& Bytes);

  // Makes the reader own Stream (opened from the file name); the previous owned one is freed.
  void AdoptStream(std::unique_ptr<TStream> Stream);
  // Frees an owned stream; an assigned one is left alone.
  void ReleaseOwnedStream();

  TStream* FStream = nullptr;
  std::unique_ptr<TStream> FOwnedStream;
  bool FStreamAssigned = false;
  std::atomic<int64_t> FStartSample{0};
  std::atomic<int64_t> FEndSample{-1};
  std::atomic<bool> FLoop{false};
  std::atomic<int64_t> FTotalSamples{0};
  bool FLoopRestartPending = false;  // under DataCS
  // Whether this run ends at FSize. A length from a header or a bitrate is only a hint for
  // progress: the sound ends where the decoder ends, unless a range end was asked for or
  // the reader knows its size exactly.
  bool FSizeBounds = false;  // under DataCS
};

}  // namespace zelvo
