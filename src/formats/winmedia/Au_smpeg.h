#pragma once
// MP3 input: decoded by libmpg123 where it can be loaded, else by the runtime.
#include <memory>

#include "Au_WinMedia.h"
#include "Mpg123Reader.h"

namespace zelvo {

// A TWMIn for MP3 files. With libmpg123 (libmpg123.so.0) it decodes the file itself: 16-bit
// PCM at the file's own rate and channels, gapless, of the exact length (the frames are
// counted; no header's claim or bitrate estimate is believed), the ID3 texts as tags. The
// runtime serves instead when the library is missing, when the file is nothing libmpg123
// decodes, and for the runtime's own requests (HighPrecision, other channel layouts). The
// runtime's duration of an MP3 file can fall short of the decoded data, so through it the
// reported length is one third of a second longer; the data itself ends where the decoder
// ends.
class TMP3In : public TWMIn {
 public:
  explicit TMP3In(TComponent* AOwner = nullptr);
  ~TMP3In() override;

  uint32_t FormatsCount() override;
  TWMAFormatSpec GetFormatSpec(int32_t Index) override;
  void SetFormatSelected(int32_t Value) override;
  bool HasAudio() override;
  bool IsProtected() override;
  uint32_t Bitrate() override;
  bool IsVBR() override;

  // Whether the open file is decoded by libmpg123 (for tests and measurements).
  bool DecodesWithMpg123();

 protected:
  void OpenSource() override;
  void CloseSource() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;
  bool SeekSample(int64_t& SampleNum) override;
  int64_t TailAllowance(uint32_t SampleRate) const override { return SampleRate / 3; }

 private:
  // libmpg123 loaded and no runtime-only request set.
  bool WantsMpg123();
  bool OpenWithMpg123();

  TMpg123Reader FDecoder;
  bool FShortReported = false;  // the cut end was reported since the file was opened
};

}  // namespace zelvo
