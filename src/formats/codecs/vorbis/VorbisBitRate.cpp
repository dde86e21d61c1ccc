/*
 * Maps the bitrate choices to encoder figures and searches the encoder's quality range for the
 * nominal bitrate nearest a target. The search builds and clears a temporary vorbis_info per step,
 * so the libraries are loaded before the first step.
 */
#include "VorbisBitRate.h"

#include <cmath>
#include <cstdlib>

#include "CodecBinding.h"
#include "VorbisEncBinding.h"
#include "VorbisLibraries.h"

namespace zelvo {

int32_t VorbisBitRateFigure(TVorbisBitRate Value) {
  switch (Value) {
    case TVorbisBitRate::brAutoSelect: return -1;
    case TVorbisBitRate::bitrate24: return 24000;
    case TVorbisBitRate::bitrate32: return 32000;
    case TVorbisBitRate::bitrate45: return 45000;
    case TVorbisBitRate::bitrate48: return 48000;
    case TVorbisBitRate::bitrate56: return 56000;
    case TVorbisBitRate::bitrate64: return 64000;
    case TVorbisBitRate::bitrate80: return 80000;
    case TVorbisBitRate::bitrate96: return 96000;
    case TVorbisBitRate::bitrate112: return 112000;
    case TVorbisBitRate::bitrate128: return 128000;
    case TVorbisBitRate::bitrate144: return 144000;
    case TVorbisBitRate::bitrate160: return 160000;
    case TVorbisBitRate::bitrate192: return 192000;
    case TVorbisBitRate::bitrate224: return 224000;
    case TVorbisBitRate::bitrate256: return 256000;
    case TVorbisBitRate::bitrate320: return 320000;
    case TVorbisBitRate::bitrate499: return 499000;
  }
  // Reached only for a value outside the listed cases, such as an integer cast into the enum.
  return -1;
}

float VorbisQualityForBitrate(uint32_t Kbps, uint32_t SampleRate, uint32_t Channels) {
  LoadVorbisLibraries();
  const double wanted = static_cast<double>(Kbps) * 1000.0;
  float best = 0.2f;
  double bestDistance = -1;
  // Steps -1 to 10 give qualities -0.1 to 1.0 in tenths, and every step is tried.
  for (int step = -1; step <= 10; ++step) {
    const float quality = static_cast<float>(step) / 10.0f;
    vorbis_info info;
    Codec::vorbis_info_init(&info);
    long nominal = -1;
    if (VorbisEnc::vorbis_encode_setup_vbr(&info, Channels, SampleRate, quality) == 0 &&
        VorbisEnc::vorbis_encode_setup_init(&info) == 0)
      nominal = info.bitrate_nominal;
    Codec::vorbis_info_clear(&info);
    // A set-up the encoder refuses, or one with no positive nominal rate, is skipped; if all are,
    // 0.2 is returned.
    if (nominal <= 0) continue;
    const double distance = std::fabs(static_cast<double>(nominal) - wanted);
    // Strict less-than keeps the earlier, lower quality on a tie.
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = quality;
    }
  }
  return best;
}

}  // namespace zelvo
