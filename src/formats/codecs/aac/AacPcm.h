#pragma once
// The decoder's PCM in the pipeline's layout.
#include <array>
#include <cstdint>

namespace zelvo {

// Bits per sample of a decoder output format (1 → 16, 2 → 24, 3 → 32); 0 for the others
// (floating point), which the readers refuse.
uint32_t AacOutputBits(unsigned char OutputFormat);

// The decoder's channels in the pipeline's speaker order, that of WAV files (front left,
// front right, centre, LFE, back left, back right, back centre, side left, side right): the
// decoder gives AAC's order (centre first, LFE last). From[k] is the decoded channel that
// becomes the k-th. Identity when the decoder's order is that already, or when some
// channel's place is unknown or given twice (the channels are then kept as decoded).
struct TAacChannelOrder {
  bool Identity = true;
  uint32_t Channels = 0;
  std::array<uint8_t, 64> From{};
};

// The order for a frame, from the decoder's channel positions (NeAACDecFrameInfo).
TAacChannelOrder AacChannelOrder(const unsigned char* Positions, uint32_t Channels);

// Copies Samples decoded samples (over all channels) into Out as little-endian integers of
// Bits bits, the channels of each frame in Order; returns the bytes written. The decoder
// keeps 24-bit samples in 32-bit words, which are packed to three bytes here.
uint32_t PackAacSamples(const void* Pcm, uint32_t Samples, uint32_t Bits, uint8_t* Out,
                        const TAacChannelOrder& Order = {});

}  // namespace zelvo
