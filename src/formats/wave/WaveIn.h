#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Au_Classes.h"
#include "TaggedEndpoints.h"
#include "WavType.h"

namespace zelvo {

// Reads RIFF/WAVE files: PCM (8 to 32 bit), IEEE float (32 and 64 bit, delivered as 32-bit
// integers), the extensible format with a PCM or float sub-format, IMA and Microsoft ADPCM
// (delivered as 16-bit) and MPEG Layer III data (format tag 85, converted to PCM through the
// Audio Compression Manager when the file is opened). Title, artist, album, genre, year and
// track of a LIST/INFO chunk go to CommonTags().
class TWaveIn : public TAuTaggedFileIn {
 public:
  static constexpr uint32_t kBufferSize = 16384;

  explicit TWaveIn(TComponent* AOwner = nullptr);
  ~TWaveIn() override;

  // Opens the source first.
  TWavType WavType();

 protected:
  void OpenSource() override;
  // The data chunk (or the fact chunk of ADPCM) counts the frames exactly.
  bool SizeIsExact() const override { return true; }
  void CloseSource() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;
  bool SeekSample(int64_t& SampleNum) override;

 private:
  void ScanHeader(TStream& Source);
  void OpenAdpcm();
  void OpenAcm();
  // The stream the samples come from: the converted image for tag-85 data, else the source.
  TStream* DataStream() const;
  // Bytes of one frame as stored in the file (plain kinds).
  uint32_t StoredFrameSize() const;
  // Frames one coded block holds (ADPCM kinds).
  uint32_t FramesPerCodedBlock() const;
  bool FormatUsable() const;
  void RefillPlain();
  void RefillAdpcm();

  // The block buffer; larger than its usual 16 KiB only for ADPCM blocks that decode to more.
  std::vector<uint8_t> buf;
  std::vector<uint8_t> FCoded;  // one coded ADPCM block
  std::vector<int16_t> FDecoded;
  std::unique_ptr<TMemoryStream> _MS;  // the PCM image of tag-85 data
  std::vector<uint8_t> FCodedFormat;   // the fmt body of tag-85 data
  int64_t FReadPos = 0;   // where the next read starts in the data stream
  int64_t FDataEnd = 0;   // the end of the data chunk's body (or of the stream)
  uint32_t FSkipFrames = 0;  // frames of the next ADPCM block before the one sought
  TWavType _WavType = TWavType::wtUnsupported;
  TDVI_ADPCM_INFO DVI_ADPCM_INFO;
  TDVI_ADPCM_STATE_STEREO DVI_ADPCM_STATE;
  TMS_ADPCM_INFO MS_ADPCM_INFO;
  TMSADPCMBlockHeaderStereo MS_ADPCM_STATE;
  int64_t HeaderSize = 0;  // stream offset of the first byte of the data chunk's body
  uint16_t FFmtBits = 0;   // bits per sample as the fmt chunk states it
  bool ShortIEEEFloat = false;
};

}  // namespace zelvo
