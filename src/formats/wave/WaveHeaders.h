#pragma once
#include <array>
#include <cstdint>

namespace zelvo {

// The headers the writer puts in front of the data. Sizes are the low 32 bits of what is
// given, so an unknown size (-1) gives placeholders that the finishing step replaces.
std::array<uint8_t, 44> MakePcmHeader(uint16_t Channels, uint32_t SampleRate, uint16_t Bits,
                                      int64_t DataBytes);
std::array<uint8_t, 68> MakeExtPcmHeader(uint16_t Channels, uint32_t SampleRate, uint16_t Bits,
                                         int64_t DataBytes);
// InputBytes is the size of the 16-bit PCM to be encoded.
std::array<uint8_t, 60> MakeImaHeader(uint16_t Channels, uint32_t SampleRate, uint16_t BlockSize,
                                      int64_t InputBytes);

// Samples per channel of an IMA block as the header states it, in 16-bit arithmetic.
uint16_t ImaHeaderSamplesPerBlock(uint16_t BlockSize, uint16_t Channels);

// The channel mask of an extensible header: the usual speaker sets for 1, 2, 6 and 8
// channels, else the lowest Channels speaker bits.
uint32_t ChannelMask(uint16_t Channels);

}  // namespace zelvo
