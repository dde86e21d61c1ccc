#pragma once
// The bitrate choices of the Ogg Vorbis writer, and the quality that matches a bitrate.
#include <cstdint>

namespace zelvo {

// In order of increasing rate; comparisons between values follow this order.
enum class TVorbisBitRate : uint8_t {
  brAutoSelect, bitrate24, bitrate32, bitrate45, bitrate48, bitrate56, bitrate64, bitrate80,
  bitrate96, bitrate112, bitrate128, bitrate144, bitrate160, bitrate192, bitrate224,
  bitrate256, bitrate320, bitrate499
};

// The figure handed to the encoder, in bits per second; -1 (not set) for brAutoSelect.
// bitrate45 is 45000 and bitrate499 is 499000.
int32_t VorbisBitRateFigure(TVorbisBitRate Value);

// The quality (-0.1 .. 1.0 in steps of 0.1) whose nominal bitrate, as the encoder set-up
// library states it for this rate and channel count, is nearest Kbps (the lower quality
// on a tie). Loads the libraries; a missing one raises EAuException with its message. When
// the encoder takes no quality at all for this format the writer's default 0.2 is returned.
float VorbisQualityForBitrate(uint32_t Kbps, uint32_t SampleRate, uint32_t Channels);

}  // namespace zelvo
