#pragma once
#include <cstdint>

namespace zelvo {

// The kinds of WAV data the reader recognises and the writer produces.
enum class TWavType : uint8_t {
  wtUnsupported = 0,
  wtPCM = 1,
  wtDVIADPCM = 2,
  wtMSADPCM = 3,
  wtACM = 4,
  wtIEEEFloat = 5,
  wtExtPCM = 6,
  wtExtIEEEFloat = 7,
};

// Block geometry of IMA (DVI) ADPCM data, from the fmt and fact chunks.
struct TDVI_ADPCM_INFO {
  uint16_t BlockLength = 0;
  uint16_t SamplesPerBlock = 0;
  int32_t DataSize = 0;  // samples per channel
};

// IMA decoder state, loaded from each block header.
struct TDVI_ADPCM_STATE_STEREO {
  int16_t valprev_l = 0;
  uint8_t index_l = 0;
  int16_t valprev_r = 0;
  uint8_t index_r = 0;
};

// IMA encoder state; the step indexes carry over from block to block.
struct TDVI_ADPCM_ENCODE_STATE_STEREO {
  int16_t PredSamp_l = 0;
  uint8_t Index_l = 0;
  int16_t PredSamp_r = 0;
  uint8_t Index_r = 0;
};

// Block geometry and coefficient pairs of Microsoft ADPCM data.
struct TMS_ADPCM_INFO {
  static constexpr int kMaxCoefSets = 32;
  uint16_t BlockLength = 0;
  uint16_t SamplesPerBlock = 0;
  uint32_t DataSize = 0;  // samples per channel
  uint16_t NumCoeff = 0;
  int16_t CoefSets[kMaxCoefSets][2] = {};
};

// The Microsoft ADPCM block header being decoded; index 0 is the left (or only) channel.
struct TMSADPCMBlockHeaderStereo {
  uint8_t predictor[2] = {};
  int16_t Delta[2] = {};
  int16_t Samp1[2] = {};
  int16_t Samp2[2] = {};
};

}  // namespace zelvo
