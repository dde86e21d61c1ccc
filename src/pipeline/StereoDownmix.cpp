/*
 * Turns a multichannel integer PCM source into stereo. InitInput fixes left and right gains for
 * each channel from a speaker layout chosen by channel count. ReadData pulls source blocks, keeps
 * any partial frame in a carry buffer, and mixes whole frames into an output buffer of the same
 * sample width. Samples are decoded to doubles in [-1, 1), weighted, summed and re-encoded with
 * clamping, while format queries pass straight to the source.
 */
#include "StereoDownmix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AuException.h"

namespace zelvo {
namespace {

constexpr double kMinus3dB = 0.70710678118654752;  // 1/sqrt(2)
constexpr size_t kBlockFrames = 4096;

// The speakers of each channel count in WAV order (the channel mask a WAV target writes).
enum TSpeaker { L, R, C, LFE, BL, BR, BC, SL, SR };
// Indexed by channel count; counts above eight get the empty layout.
const std::vector<TSpeaker>& Layout(uint32_t Channels) {
  static const std::vector<std::vector<TSpeaker>> kLayouts = {
      {}, {C}, {L, R}, {L, R, C}, {L, R, BL, BR}, {L, R, C, BL, BR}, {L, R, C, LFE, BL, BR},
      {L, R, C, LFE, BC, SL, SR}, {L, R, C, LFE, BL, BR, SL, SR}};
  static const std::vector<TSpeaker> kNone;
  return Channels < kLayouts.size() ? kLayouts[Channels] : kNone;
}

double Decode(const uint8_t* p, uint32_t Bytes) {
  switch (Bytes) {
    // 8-bit samples are unsigned around 128; wider samples are signed little-endian.
    case 1: return (static_cast<int>(p[0]) - 128) / 128.0;
    case 2: return static_cast<int16_t>(p[0] | p[1] << 8) / 32768.0;
    case 3:
      // The three bytes go to the top of a 32-bit word so the sign extends, then are scaled as a
      // 32-bit sample.
      return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                  static_cast<uint32_t>(p[2]) << 24) /
             2147483648.0;
    default: {
      int32_t v = 0;
      std::memcpy(&v, p, 4);
      return v / 2147483648.0;
    }
  }
}

void Encode(double v, uint8_t* p, uint32_t Bytes) {
  const int bits = static_cast<int>(Bytes) * 8;
  const double scale = std::ldexp(1.0, bits - 1);
  const double top = scale - 1;
  // Rounded to the nearest integer and clamped to the format's range: a 16-bit 1.0 gives 32768,
  // which is clamped to 32767.
  const auto n = static_cast<int64_t>(std::clamp(std::nearbyint(v * scale), -scale, top));
  if (Bytes == 1) {
    p[0] = static_cast<uint8_t>(n + 128);
    return;
  }
  const auto u = static_cast<uint32_t>(static_cast<int32_t>(n));
  // Writes the two's complement bits of n, low byte first.
  for (uint32_t i = 0; i < Bytes; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace

TStereoDownmix::TStereoDownmix(TComponent* AOwner) : TAuInput(AOwner) {}

TStereoDownmix::~TStereoDownmix() = default;

uint32_t TStereoDownmix::BitsPerSample() { return FSource != nullptr ? FSource->BitsPerSample() : 0; }
uint32_t TStereoDownmix::SampleRate() { return FSource != nullptr ? FSource->SampleRate() : 0; }
uint32_t TStereoDownmix::TotalTime() { return FSource != nullptr ? FSource->TotalTime() : 0; }
int64_t TStereoDownmix::TotalSamples() { return FSource != nullptr ? FSource->TotalSamples() : 0; }

namespace {

// The gains before scaling.
std::array<double, 2> RawGains(uint32_t Channels, uint32_t Channel) {
  const std::vector<TSpeaker>& layout = Layout(Channels);
  if (layout.empty()) {
    // No known layout: the first two channels are the front pair.
    if (Channel == 0) return {1, 0};
    if (Channel == 1) return {0, 1};
    return {0, 0};
  }
  switch (layout[Channel]) {
    case L: return {1, 0};
    case R: return {0, 1};
    // A lone centre goes at full level to both sides; alongside other channels it is at -3 dB.
    case C: return Channels == 1 ? std::array<double, 2>{1, 1} : std::array<double, 2>{kMinus3dB, kMinus3dB};
    case LFE: return {0, 0};
    case BL: case SL: return {kMinus3dB, 0};
    case BR: case SR: return {0, kMinus3dB};
    case BC: return {0.5, 0.5};
  }
  return {0, 0};
}

}  // namespace

std::array<double, 2> TStereoDownmix::Gains(uint32_t Channels, uint32_t Channel) {
  if (Channel >= Channels) return {0, 0};
  // Divided by the larger side's sum of gains, so full-scale input on every channel at
  // once stays within full scale: the mix never clips.
  double left = 0, right = 0;
  for (uint32_t c = 0; c < Channels; ++c) {
    const std::array<double, 2> g = RawGains(Channels, c);
    left += g[0];
    right += g[1];
  }
  // For 5.1 (L R C LFE BL BR), each side sums 1 + 0.707 + 0.707 = 2.414, so L gets 0.414 and C
  // 0.293. The floor of 1 keeps smaller sums, as in mono, from being boosted.
  const double scale = std::max({left, right, 1.0});
  const std::array<double, 2> g = RawGains(Channels, Channel);
  return {g[0] / scale, g[1] / scale};
}

void TStereoDownmix::InitInput() {
  if (FSource == nullptr) throw EAuException("Input is not assigned");
  FSource->Init();
  FChannels = FSource->Channels();
  FBytes = FSource->BitsPerSample() / 8;
  if (FChannels == 0 || FBytes == 0 || FBytes > 4) {
    // The source was already initialized above, so it is flushed before the throw.
    FSource->Flush();
    throw EAuException("The source has no usable sample format");
  }
  FLeft.assign(FChannels, 0);
  FRight.assign(FChannels, 0);
  for (uint32_t c = 0; c < FChannels; ++c) {
    const std::array<double, 2> g = Gains(FChannels, c);
    FLeft[c] = g[0];
    FRight[c] = g[1];
  }
  FCarry.clear();
  FOut.clear();
  FPosition = 0;
  const int64_t size = FSource->Size();
  // The size scales by 2 over the channel count: 1200 bytes of 6-channel input give 400; an
  // unknown size stays -1.
  FSize = size < 0 ? -1 : size / FChannels * 2;
  // Bytes per output frame: two samples of the source width.
  FSampleSize = static_cast<uint16_t>(2 * FBytes);
}

void TStereoDownmix::FlushInput() {
  FCarry.clear();
  if (FSource != nullptr) FSource->Flush();
}

void TStereoDownmix::MixFrames(const uint8_t* In, size_t Frames, uint8_t* Out) const {
  const size_t inFrame = static_cast<size_t>(FChannels) * FBytes;
  for (size_t f = 0; f < Frames; ++f, In += inFrame, Out += 2 * FBytes) {
    double l = 0, r = 0;
    for (uint32_t c = 0; c < FChannels; ++c) {
      const double v = Decode(In + static_cast<size_t>(c) * FBytes, FBytes);
      l += FLeft[c] * v;
      r += FRight[c] * v;
    }
    Encode(l, Out, FBytes);
    Encode(r, Out + FBytes, FBytes);
  }
}

// Sources may hand out blocks that end inside a frame: the rest waits in FCarry.
void TStereoDownmix::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  const size_t inFrame = static_cast<size_t>(FChannels) * FBytes;
  // The frame count comes from the caller's byte count, with at least one frame even when Bytes is
  // below one output frame, and at most kBlockFrames.
  const size_t frames = std::clamp<size_t>(Bytes / (2 * FBytes), 1, kBlockFrames);
  while (FCarry.size() < inFrame) {
    uint8_t* data = nullptr;
    // Each request tops the carry up to the wanted number of whole frames.
    uint32_t got = static_cast<uint32_t>(frames * inFrame - FCarry.size());
    FSource->GetData(data, got);
    // At the end of the source, the end is reported as a null buffer and zero bytes.
    if (got == 0 || data == nullptr) {
      Buffer = nullptr;
      Bytes = 0;
      return;
    }
    FCarry.insert(FCarry.end(), data, data + got);
  }
  // Only whole frames are mixed; the tail of a partial frame stays in FCarry for the next call.
  const size_t whole = std::min(FCarry.size() / inFrame, frames);
  FOut.resize(whole * 2 * FBytes);
  MixFrames(FCarry.data(), whole, FOut.data());
  FCarry.erase(FCarry.begin(), FCarry.begin() + static_cast<std::ptrdiff_t>(whole * inFrame));
  // Buffer points into FOut and stays valid until the next ReadData call.
  Buffer = FOut.data();
  Bytes = static_cast<uint32_t>(FOut.size());
  // FPosition counts output bytes, not input bytes.
  FPosition += Bytes;
}

}  // namespace zelvo
