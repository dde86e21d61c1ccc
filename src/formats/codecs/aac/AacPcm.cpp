#include "AacPcm.h"

#include <cstring>

namespace zelvo {

uint32_t AacOutputBits(unsigned char OutputFormat) {
  switch (OutputFormat) {
    case 1: return 16;
    case 2: return 24;
    case 3: return 32;
    default: return 0;
  }
}

uint32_t PackAacSamples(const void* Pcm, uint32_t Samples, uint32_t Bits, uint8_t* Out) {
  if (Bits != 24) {
    const uint32_t bytes = Samples * (Bits / 8);
    std::memcpy(Out, Pcm, bytes);  // the host is little-endian, as the pipeline's PCM
    return bytes;
  }
  const auto* words = static_cast<const int32_t*>(Pcm);
  for (uint32_t i = 0; i < Samples; ++i) {
    const auto v = static_cast<uint32_t>(words[i]);
    Out[3 * i] = static_cast<uint8_t>(v);
    Out[3 * i + 1] = static_cast<uint8_t>(v >> 8);
    Out[3 * i + 2] = static_cast<uint8_t>(v >> 16);
  }
  return Samples * 3;
}

}  // namespace zelvo
