#pragma once
#include <cstdint>
#include <memory>

#include "Au_Classes.h"
#include "TaggedEndpoints.h"
#include "WavType.h"

namespace zelvo {

// Reads RIFF/WAVE files: PCM (8 to 32 bit), IEEE float (32 and 64 bit, delivered as 32-bit
// integers), the extensible format with a PCM or float sub-format. Title, artist, album,
// genre, year and track of a LIST/INFO chunk go to CommonTags().
class TWaveIn : public TAuTaggedFileIn {
 public:
  static constexpr uint32_t kBufferSize = 16384;
  // The header walk gives up after this many bytes without reaching the data chunk.
  static constexpr uint32_t kHeaderScanLimit = 65535;

  explicit TWaveIn(TComponent* AOwner = nullptr);
  ~TWaveIn() override;

  // Opens the source first.
  TWavType WavType();

 protected:
  void OpenSource() override;
  void CloseSource() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;
  bool SeekSample(int64_t& SampleNum) override;

 private:
  void ScanHeader();
  // Bytes of one frame as stored in the file.
  uint32_t StoredFrameSize() const;
  bool FormatUsable() const;

  uint8_t buf[kBufferSize] = {};
  TWavType _WavType = TWavType::wtUnsupported;
  TDVI_ADPCM_INFO DVI_ADPCM_INFO;
  TDVI_ADPCM_STATE_STEREO DVI_ADPCM_STATE;
  TMS_ADPCM_INFO MS_ADPCM_INFO;
  TMSADPCMBlockHeaderStereo MS_ADPCM_STATE;
  int64_t HeaderSize = 0;  // stream offset of the first byte of the data chunk's body
  bool ShortIEEEFloat = false;
};

}  // namespace zelvo
