#pragma once
#include <cstdint>

#include "WavType.h"

namespace zelvo::msadpcm {

// Microsoft ADPCM blocks: a header per channel (predictor index, delta, two samples; the
// stereo header interleaves the fields), then 4-bit signed codes, high nibble first
// (stereo: high nibble left, low nibble right). Coefficient pairs come from the file.

// Values per channel one block decodes to: 2 + 2 x ((S - 2) div 2) for mono, S for stereo.
uint32_t FramesPerBlock(uint32_t SamplesPerBlock, uint32_t Channels);

// Whether blocks of BlockBytes can hold SamplesPerBlock frames for this channel count
// (one or two channels, at least the two header samples).
bool BlockLayoutUsable(uint32_t BlockBytes, uint32_t SamplesPerBlock, uint32_t Channels);

// Decodes one block (whose layout must be usable) into FramesPerBlock interleaved 16-bit
// frames. A predictor index beyond the file's pairs uses the last pair; Info.NumCoeff must be
// at least 1.
void DecodeBlock(const uint8_t* Block, uint32_t SamplesPerBlock, uint32_t Channels,
                 const TMS_ADPCM_INFO& Info, int16_t* Out, TMSADPCMBlockHeaderStereo& State);

}  // namespace zelvo::msadpcm
