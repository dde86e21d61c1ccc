#pragma once
// Windows Media input: decodes what the runtime reads (WMA in the converter) into PCM. The
// outputs (TWMAOut, TWMStreamedOut) are in WMAOut.h.
#include <atomic>
#include <cstdint>

#include "Au_Classes.h"
#include "TaggedEndpoints.h"
#include "WMAOut.h"
#include "libwma1.h"

namespace zelvo {

enum class TChannelsNumber : uint8_t { cnMaxAvailable, cnMonoOrStereo, cn5dot1, cn7dot1 };

struct TWMAFormatSpec {
  uint32_t BitsPerSample = 0;
  uint32_t Channels = 0;
  uint32_t SampleRate = 0;
};

// A tagged file input over the runtime's synchronous reader, with a choice of output
// precision and channel layout; the file's attributes become its tags.
class TWMIn : public TAuTaggedFileIn {
 public:
  explicit TWMIn(TComponent* AOwner = nullptr);
  ~TWMIn() override;

  // Published.
  bool HighPrecision() const { return FHighPrecision.load(); }
  void SetHighPrecision(bool Value);
  TChannelsNumber OutputChannels() const { return FOutputChannels.load(); }
  void SetOutputChannels(TChannelsNumber Value);

  // Public. Reading these opens the file when it is not open yet.
  virtual uint32_t FormatsCount();
  virtual TWMAFormatSpec GetFormatSpec(int32_t Index);
  int32_t FormatSelected() const { return FFormat.load(); }
  virtual void SetFormatSelected(int32_t Value);
  virtual bool HasAudio();
  virtual bool IsProtected();
  virtual uint32_t Bitrate();
  virtual bool IsVBR();
  TId3v2Tags& Id3v2Tags();

 protected:
  void OpenSource() override;
  void CloseSource() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;
  bool SeekSample(int64_t& SampleNum) override;

  // Frames reported beyond what the file's duration gives (none here).
  virtual int64_t TailAllowance(uint32_t /*SampleRate*/) const { return 0; }

 private:
  bool HasSource() const { return FStreamAssigned || !FWideFileName.empty(); }
  // Duration, format, total frames and size from the open reader.
  void TakeFormatFromReader();
  void Reopen();

  wma_sync_reader reader;
  std::atomic<uint32_t> FDuration{0};  // centiseconds
  std::atomic<bool> FHighPrecision{false};
  std::atomic<TChannelsNumber> FOutputChannels{TChannelsNumber::cnMonoOrStereo};
  std::atomic<int32_t> FFormat{0};
};

}  // namespace zelvo
