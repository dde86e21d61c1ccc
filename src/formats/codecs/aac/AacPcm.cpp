/*
 * Turns the decoder's PCM into the pipeline's layout. AacOutputBits maps the decoder's
 * output-format code to a sample width. AacChannelOrder ranks each decoded channel's speaker
 * position in WAV order and sorts the channel indices by that rank to get a permutation.
 * PackAacSamples then either copies the samples straight through or rebuilds each frame through
 * that permutation. In both paths PutSample cuts 24-bit samples from their 32-bit words down to
 * three bytes.
 */
#include "AacPcm.h"

#include <neaacdec.h>

#include <algorithm>
#include <cstring>

namespace zelvo {

namespace {

// A position's place in the WAV speaker order; -1 for an unknown one.
int WaveRank(unsigned char Position) {
  switch (Position) {
    case FRONT_CHANNEL_LEFT: return 0;
    case FRONT_CHANNEL_RIGHT: return 1;
    case FRONT_CHANNEL_CENTER: return 2;
    case LFE_CHANNEL: return 3;
    case BACK_CHANNEL_LEFT: return 4;
    case BACK_CHANNEL_RIGHT: return 5;
    case BACK_CHANNEL_CENTER: return 6;
    case SIDE_CHANNEL_LEFT: return 7;
    case SIDE_CHANNEL_RIGHT: return 8;
    default: return -1;
  }
}

// One sample of Bits bits from the decoder's buffer to Out, little-endian.
void PutSample(const uint8_t* In, uint32_t Index, uint32_t Bits, uint8_t* Out) {
  // At 16 and 32 bits each sample already has its output width, so sample Index starts at Index
  // times Bits/8 and is copied unchanged.
  if (Bits != 24) {
    const uint32_t bytes = Bits / 8;
    std::memcpy(Out, In + static_cast<size_t>(Index) * bytes, bytes);
    return;
  }
  // At 24 bits the sample sits in a 32-bit word, so it is read at Index times 4 and its low three
  // bytes are kept; 0x00123456 becomes 56 34 12.
  int32_t word;
  std::memcpy(&word, In + static_cast<size_t>(Index) * 4, 4);
  const auto v = static_cast<uint32_t>(word);
  Out[0] = static_cast<uint8_t>(v);
  Out[1] = static_cast<uint8_t>(v >> 8);
  Out[2] = static_cast<uint8_t>(v >> 16);
}

}  // namespace

uint32_t AacOutputBits(unsigned char OutputFormat) {
  switch (OutputFormat) {
    case 1: return 16;
    case 2: return 24;
    case 3: return 32;
    default: return 0;
  }
}

TAacChannelOrder AacChannelOrder(const unsigned char* Positions, uint32_t Channels) {
  TAacChannelOrder order;
  order.Channels = Channels;
  // Fewer than two channels, more than From can hold, or no positions leave the order as Identity,
  // so the PCM keeps the decoder's order.
  if (Positions == nullptr || Channels < 2 || Channels > order.From.size()) return order;
  std::array<int, 64> ranks{};
  for (uint32_t c = 0; c < Channels; ++c) {
    ranks[c] = WaveRank(Positions[c]);
    // An unknown position or a rank seen on an earlier channel returns before From is filled, with
    // Identity still true.
    if (ranks[c] < 0) return order;
    for (uint32_t d = 0; d < c; ++d)
      if (ranks[d] == ranks[c]) return order;
  }
  for (uint32_t c = 0; c < Channels; ++c) order.From[c] = static_cast<uint8_t>(c);
  // The indices are sorted by rank, so From[k] is the channel whose position ranks k-th. AAC's
  // centre, FL, FR, BL, BR, LFE have ranks 2, 0, 1, 4, 5, 3, giving From = 1, 2, 0, 5, 3, 4.
  std::sort(order.From.begin(), order.From.begin() + Channels,
            [&ranks](uint8_t a, uint8_t b) { return ranks[a] < ranks[b]; });
  for (uint32_t c = 0; c < Channels; ++c)
    if (order.From[c] != c) order.Identity = false;
  return order;
}

uint32_t PackAacSamples(const void* Pcm, uint32_t Samples, uint32_t Bits, uint8_t* Out, const TAacChannelOrder& Order) {
  const auto* in = static_cast<const uint8_t*>(Pcm);
  const uint32_t outBytes = Bits / 8;
  // A sample count that is not a whole number of frames cannot be reordered by frame, so it is
  // copied as decoded, just like the identity order.
  if (Order.Identity || Order.Channels == 0 || Samples % Order.Channels != 0) {
    if (Bits != 24) {
      std::memcpy(Out, Pcm, static_cast<size_t>(Samples) * outBytes);  // the host is little-endian
      return Samples * outBytes;
    }
    for (uint32_t i = 0; i < Samples; ++i) PutSample(in, i, Bits, Out + 3 * static_cast<size_t>(i));
    return Samples * 3;
  }
  const uint32_t channels = Order.Channels;
  // Each output slot c of a frame takes channel From[c] of that same frame; the output has as many
  // bytes as a straight copy.
  for (uint32_t frame = 0; frame < Samples; frame += channels)
    for (uint32_t c = 0; c < channels; ++c)
      PutSample(in, frame + Order.From[c], Bits, Out + static_cast<size_t>(frame + c) * outBytes);
  return Samples * outBytes;
}

}  // namespace zelvo
