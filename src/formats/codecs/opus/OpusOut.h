#pragma once
// TOpusOut: the Ogg Opus file writer. It pulls PCM from its input on the output's worker
// thread and encodes it through libopusenc, which resamples any input rate to 48 kHz, writes
// the headers (with the comments) and the pages through the target stream, and records the
// encoder delay as the pre-skip so players start at the first source sample.
#include <cstdint>
#include <vector>

#include "OpusEncBinding.h"
#include "TaggedEndpoints.h"

namespace zelvo {

class TOpusOut : public TAuFileOut {
 public:
  explicit TOpusOut(TComponent* AOwner = nullptr);
  ~TOpusOut() override;

  // The bitrate asked of the encoder in kbit/s; Opus takes 6 .. 510 (values outside are
  // brought inside).
  uint32_t BitRateKbps() const { return FBitRateKbps; }
  void SetBitRateKbps(uint32_t Value);

  // The comments written into the comment header. They are emptied after every run, so
  // they are set again before each one; setting copies the values of Value.
  TVorbisTags& Comments() { return FComments; }
  const TVorbisTags& Comments() const { return FComments; }
  void SetComments(const TAuTags& Value);

 protected:
  void PrepareOutput() override;
  bool ProcessChunk(bool Abort) override;
  void FinishOutput() override;

 private:
  static int WriteCallback(void* User, const unsigned char* Data, opus_int32 Length);
  static int CloseCallback(void* User);
  // Raises EAuException for a libopusenc error code.
  void Check(int Result, const char* What);
  // Turns Frames frames of Source into floats and hands them to the encoder.
  void Encode(const uint8_t* Source, uint32_t Frames);
  // Frees the encoder and the comments of this run and empties the comments.
  void ReleaseRun() noexcept;
  // A failed run leaves no target behind.
  void DiscardTarget() noexcept;

  // Per run (worker thread only).
  OggOpusComments* FOpusComments = nullptr;
  OggOpusEnc* FEncoder = nullptr;
  bool FEnded = false;          // the end of input was reached and the stream drained
  bool FRunFailed = false;      // an error broke the stream; the target is discarded
  bool FWriteFailed = false;    // the target stream refused bytes
  int FWriteErrno = 0;          // the system's reason for the first refusal, when known
  bool FRunPrepared = false;
  bool FTargetCreated = false;
  uint32_t FChannels = 0, FBits = 16, FFrameBytes = 0;
  std::vector<uint8_t> FCarry;  // a partial frame left over from the previous block
  std::vector<float> FFloats;

  // Properties.
  uint32_t FBitRateKbps = 128;
  TVorbisTags FComments;
};

}  // namespace zelvo
