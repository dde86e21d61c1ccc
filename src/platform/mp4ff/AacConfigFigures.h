#pragma once
#include <cstdint>
#include <span>

namespace zelvo::mp4 {

// What an AAC decoder configuration says of the decoded sound: the output rate (the SBR rate when
// the configuration signals SBR explicitly, else the core rate) and the channels of its channel
// configuration (0 when a program config element inside the stream sets them).
struct TAudioConfigFigures {
  uint32_t SampleRate = 0;
  uint32_t Channels = 0;
};

// false when the bytes are too short or name no valid rate or channel configuration.
bool ReadAacConfigFigures(std::span<const uint8_t> Bytes, TAudioConfigFigures& Figures);

}  // namespace zelvo::mp4
