#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Acm.h"
#include "Au_Classes.h"
#include "TaggedEndpoints.h"
#include "WavType.h"

namespace zelvo {

// Reads RIFF/WAVE files: PCM (8 to 32 bit), IEEE float (32 and 64 bit, delivered as 32-bit
// integers), the extensible format with a PCM or float sub-format, IMA and Microsoft ADPCM
// (delivered as 16-bit) and MPEG Layer III data (format tag 85, decoded to 16-bit PCM through
// the Audio Compression Manager piece by piece as it is read). Title, artist, album, genre, year and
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
  // The data chunk (or the fact chunk of ADPCM) counts the frames exactly; the length of
  // MPEG data is known only once it is decoded.
  bool SizeIsExact() const override { return _WavType != TWavType::wtACM; }
  void CloseSource() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;
  bool SeekSample(int64_t& SampleNum) override;

 private:
  void ScanHeader(TStream& Source);
  void OpenAdpcm();
  void OpenAcm();
  // A conversion of the tag-85 data from its start; null when it cannot be opened.
  acm::HACMSTREAM OpenAcmStream() const;
  // Bytes of one frame as stored in the file (plain kinds).
  uint32_t StoredFrameSize() const;
  // Frames one coded block holds (ADPCM kinds).
  uint32_t FramesPerCodedBlock() const;
  bool FormatUsable() const;
  void RefillPlain();
  void RefillAdpcm();
  void RefillAcm();
  // Reads the next piece of coded data into FCoded: its size, 0 at the data's end.
  uint32_t ReadAcmPiece();
  // Converts the piece (the last when End) into the block buffer, Produced bytes of PCM;
  // false when the manager refuses (at the End: not one frame of the data decoded).
  bool ConvertAcmPiece(uint32_t Bytes, bool End, uint32_t& Produced);

  struct AcmCloser {
    void operator()(acm::TAcmStream* Stream) const { acm::acmStreamClose(Stream, 0); }
  };

  // The block buffer; larger than its usual 16 KiB only for ADPCM blocks that decode to more.
  std::vector<uint8_t> buf;
  std::vector<uint8_t> FCoded;  // one coded ADPCM block, or a piece of tag-85 data
  std::vector<int16_t> FDecoded;
  std::unique_ptr<acm::TAcmStream, AcmCloser> FAcm;  // the conversion of tag-85 data
  std::vector<uint8_t> FCodedFormat;  // the fmt body of tag-85 data
  acm::WAVEFORMATEX FAcmPcm{};        // the PCM it converts to
  bool FAcmEnded = false;             // the last piece was converted
  int64_t FAcmSkipFrames = 0;         // decoded frames still to pass over (a seek)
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
