#pragma once
// WAV files built byte by byte, for fixtures no tool writes the way a test needs.
#include <cstdint>

#include "ByteOrder.h"

namespace zelvo::testing {

// RIFF/WAVE with the given "fmt " chunk body followed by the data chunk.
Bytes WavWithFormat(const Bytes& fmtBody, const Bytes& data);
// A canonical 44-byte PCM header followed by the data.
Bytes PcmWav(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data);
// WAVE_FORMAT_EXTENSIBLE PCM: samples of `bits` width of which `validBits` carry the signal.
Bytes ExtensibleWav(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits, const Bytes& data);

}  // namespace zelvo::testing
