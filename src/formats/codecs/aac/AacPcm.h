#pragma once
// The decoder's PCM in the pipeline's layout.
#include <cstdint>

namespace zelvo {

// Bits per sample of a decoder output format (1 → 16, 2 → 24, 3 → 32); 0 for the others
// (floating point), which the readers refuse.
uint32_t AacOutputBits(unsigned char OutputFormat);

// Copies Samples decoded samples (over all channels) into Out as little-endian integers of
// Bits bits; returns the bytes written. The decoder keeps 24-bit samples in 32-bit words,
// which are packed to three bytes here.
uint32_t PackAacSamples(const void* Pcm, uint32_t Samples, uint32_t Bits, uint8_t* Out);

}  // namespace zelvo
