/*
 * Builds the fixed byte images the writer puts in front of WAV data: a 44-byte PCM header, a
 * 68-byte extensible one, and a 60-byte IMA ADPCM one with a fact chunk. Each fills the RIFF, fmt
 * and data fields at fixed offsets. PutFormat writes the fields that the PCM and extensible forms
 * share.
 */
#include "WaveHeaders.h"

#include <cmath>
#include <cstring>

#include "LittleEndian.h"
#include "Rounding.h"

namespace zelvo {
namespace {

void PutId(uint8_t* p, const char* id) { std::memcpy(p, id, 4); }

constexpr uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Fields 20..35 shared by the PCM and extensible headers.
void PutFormat(uint8_t* p, uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits) {
  // E.g. 16-bit stereo gives 4, so 44100 Hz gives a byte rate of 176400.
  const uint16_t align = static_cast<uint16_t>((bits * ch) / 8);
  le::Put16(p + 20, tag);
  le::Put16(p + 22, ch);
  le::Put32(p + 24, rate);
  le::Put32(p + 28, rate * align);
  le::Put16(p + 32, align);
  le::Put16(p + 34, bits);
}

}  // namespace

uint32_t ChannelMask(uint16_t Channels) {
  switch (Channels) {
    case 1: return 0x1;
    case 2: return 0x3;
    case 3: return 0x7;    // L R C
    case 4: return 0x33;   // L R, back L R (quad)
    case 5: return 0x37;   // L R C, back L R
    case 6: return 0x3F;   // 5.1: L R C LFE, back L R
    case 7: return 0x70F;  // 6.1: L R C LFE, back centre, side L R
    case 8: return 0x63F;  // 7.1: L R C LFE, back L R, side L R
    // E.g. 9 channels give 0x1FF; 32 or more set every bit, since shifting by 32 is undefined.
    default: return Channels >= 32 ? 0xFFFFFFFFu : (1u << Channels) - 1;
  }
}

std::array<uint8_t, 44> MakePcmHeader(uint16_t Channels, uint32_t SampleRate, uint16_t Bits,
                                      int64_t DataBytes) {
  std::array<uint8_t, 44> h{};
  const auto size = static_cast<uint32_t>(DataBytes);
  PutId(&h[0], "RIFF");
  // 36 counts WAVE (4), the fmt chunk (8 + 16) and the data chunk's header (8).
  le::Put32(&h[4], size + 36);
  PutId(&h[8], "WAVE");
  PutId(&h[12], "fmt ");
  le::Put32(&h[16], 16);
  PutFormat(h.data(), 1, Channels, SampleRate, Bits);
  PutId(&h[36], "data");
  le::Put32(&h[40], size);
  return h;
}

std::array<uint8_t, 68> MakeExtPcmHeader(uint16_t Channels, uint32_t SampleRate, uint16_t Bits,
                                         int64_t DataBytes) {
  std::array<uint8_t, 68> h{};
  const auto size = static_cast<uint32_t>(DataBytes);
  PutId(&h[0], "RIFF");
  // 60 counts WAVE (4), fmt with its 40-byte body (48) and the data header (8).
  le::Put32(&h[4], size + 60);
  PutId(&h[8], "WAVE");
  PutId(&h[12], "fmt ");
  le::Put32(&h[16], 40);
  PutFormat(h.data(), 0xFFFE, Channels, SampleRate, Bits);
  // 22 extension bytes: valid bits, channel mask and sub-format.
  le::Put16(&h[36], 22);
  le::Put16(&h[38], Bits);
  le::Put32(&h[40], ChannelMask(Channels));
  std::memcpy(&h[44], kPcmGuid, 16);
  PutId(&h[60], "data");
  le::Put32(&h[64], size);
  return h;
}

uint16_t ImaHeaderSamplesPerBlock(uint16_t BlockSize, uint16_t Channels) {
  if (Channels == 0) return 0;
  // E.g. 512-byte blocks give 2 x 508 + 1 = 1017 for mono and 504 + 1 = 505 for stereo.
  return static_cast<uint16_t>((2 / Channels) * (BlockSize - 4 * Channels) + 1);
}

std::array<uint8_t, 60> MakeImaHeader(uint16_t Channels, uint32_t SampleRate, uint16_t BlockSize,
                                      int64_t InputBytes) {
  std::array<uint8_t, 60> h{};
  const uint16_t spb = ImaHeaderSamplesPerBlock(BlockSize, Channels);
  // The input is 16-bit: e.g. mono, 512-byte blocks and 203400 bytes give 101700 frames, 100
  // blocks and 51200 data bytes.
  const int64_t frames = Channels == 0 ? 0 : InputBytes / 2 / Channels;
  const int64_t blocks = spb == 0 ? 0 : RoundHalfEven(static_cast<double>(frames) / spb);
  const auto data = static_cast<uint32_t>(blocks * BlockSize);
  PutId(&h[0], "RIFF");
  le::Put32(&h[4], data + 52);
  PutId(&h[8], "WAVE");
  PutId(&h[12], "fmt ");
  le::Put32(&h[16], 20);
  le::Put16(&h[20], 0x11);
  le::Put16(&h[22], Channels);
  le::Put32(&h[24], SampleRate);
  // The division comes first: 44100 / 1017 = 43, and 43 x 512 gives 22016.
  le::Put32(&h[28], spb == 0 ? 0 : (SampleRate / spb) * BlockSize);
  le::Put16(&h[32], BlockSize);
  le::Put16(&h[34], 4);
  // Two extra fmt bytes, holding the samples per block.
  le::Put16(&h[36], 2);
  le::Put16(&h[38], spb);
  PutId(&h[40], "fact");
  le::Put32(&h[44], 4);
  le::Put32(&h[48], static_cast<uint32_t>(frames));
  PutId(&h[52], "data");
  le::Put32(&h[56], data);
  return h;
}

}  // namespace zelvo
