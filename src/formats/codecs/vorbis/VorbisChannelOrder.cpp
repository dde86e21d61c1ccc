#include "VorbisChannelOrder.h"

#include <array>
#include <cstring>

namespace zelvo {
namespace {

// kWavOf[n][j]: the WAV-order channel of Vorbis channel j for n channels.
constexpr std::array<std::array<uint8_t, 8>, 9> kWavOf = {{
    {},
    {0},
    {0, 1},
    {0, 2, 1},                 // L C R        <- L R C
    {0, 1, 2, 3},              // quad is the same
    {0, 2, 1, 3, 4},           // L C R rL rR  <- L R C rL rR
    {0, 2, 1, 4, 5, 3},        // L C R rL rR LFE <- L R C LFE rL rR
    {0, 2, 1, 5, 6, 4, 3},     // L C R sL sR rC LFE <- L R C LFE rC sL sR
    {0, 2, 1, 6, 7, 4, 5, 3},  // L C R sL sR rL rR LFE <- L R C LFE rL rR sL sR
}};

}  // namespace

uint32_t WavChannelOfVorbis(uint32_t Channels, uint32_t VorbisChannel) {
  if (Channels >= kWavOf.size() || VorbisChannel >= Channels) return VorbisChannel;
  return kWavOf[Channels][VorbisChannel];
}

bool VorbisOrderDiffers(uint32_t Channels) {
  return Channels == 3 || (Channels >= 5 && Channels <= 8);
}

void VorbisToWavOrder16(uint8_t* Data, size_t Frames, uint32_t Channels) {
  if (!VorbisOrderDiffers(Channels)) return;
  uint8_t frame[16];
  const size_t bytes = static_cast<size_t>(Channels) * 2;
  for (size_t f = 0; f < Frames; ++f, Data += bytes) {
    std::memcpy(frame, Data, bytes);
    for (uint32_t j = 0; j < Channels; ++j)
      std::memcpy(Data + 2 * kWavOf[Channels][j], frame + 2 * j, 2);
  }
}

}  // namespace zelvo
