#pragma once
#include <cstdint>
#include <vector>

#include "Acm.h"
#include "Streams.h"

namespace zelvo {

#pragma pack(push, 1)
// A wave format header with room for the codec-specific bytes that follow it.
union TACMWaveFormat {
  acm::WAVEFORMATEX Format;
  uint8_t RawData[129];
};
#pragma pack(pop)

// Converts the coded data of a WAV file to PCM through the Audio Compression Manager. Its
// memory holds the coded data after LoadStream and the PCM after Convert.
class TWaveConverter : public TMemoryStream {
 public:
  TWaveConverter();

  // Takes the fmt chunk's body as the format and DataSize bytes of coded data from DataOffset
  // of Stream (what of it is there). Returns 0.
  int32_t LoadCoded(TStream& Stream, const std::vector<uint8_t>& Format, int64_t DataOffset, int64_t DataSize);
  // Converts the whole content from CurrentFormat to NewFormat (which the caller has filled,
  // e.g. by acmFormatSuggest); afterwards CurrentFormat is the new format. Returns 0 or the
  // manager's error.
  int32_t Convert();
  // Writes the content as a PCM WAV file image into MS. Returns 0, or 286 on a write error.
  int32_t SaveWavToStream(TStream& MS);

  TACMWaveFormat CurrentFormat{};
  TACMWaveFormat NewFormat{};

 private:
  uint32_t FMaxFmtSize = 0;
};

}  // namespace zelvo
