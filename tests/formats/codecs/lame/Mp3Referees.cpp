/*
 * Gathers reference facts about an MP3 file from sources outside the program. Probe turns
 * ffprobe's field/value pairs into a ProbeInfo, and DecodeWithMpg123 pairs mpg123's samples with
 * ffprobe's channel count and rate. ToneShare measures one frequency in those samples with a
 * Goertzel filter. FirstFrame reads the frame header bytes itself, skipping a leading ID3v2 tag to
 * find the first valid Layer III header. MainDataBegins starts at that frame and hops from frame
 * to frame by each header's frame length, stopping before a trailing ID3v1 block found by
 * Id3v1Block.
 */
#include "Mp3Referees.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace zelvo::testing {

ProbeInfo Probe(const std::string& path) {
  ProbeInfo info;
  for (const auto& [field, value] :
       ProbeFields(path, "stream=codec_name,channels,sample_rate,duration,bit_rate:format_tags")) {
    std::string key = field;
    // Tag fields arrive as TAG:<name>. The prefix is dropped and the name lower-cased, so lookups
    // do not depend on how the file spells the name.
    if (key.rfind("TAG:", 0) == 0) {
      key = key.substr(4);
      std::transform(key.begin(), key.end(), key.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      info.tags[key] = value;
    } else if (key == "codec_name") {
      info.codec = value;
    } else if (key == "channels") {
      // atoi, atof and atoll return 0 for text that is not a number, so a field ffprobe cannot
      // fill is left at zero.
      info.channels = std::atoi(value.c_str());
    } else if (key == "sample_rate") {
      info.sampleRate = std::atoi(value.c_str());
    } else if (key == "duration") {
      info.duration = std::atof(value.c_str());
    } else if (key == "bit_rate") {
      info.bitRate = std::atoll(value.c_str());
    }
  }
  // Success only means that ffprobe named a codec; the numeric fields may still be zero.
  info.ok = !info.codec.empty();
  return info;
}

Decoded DecodeWithMpg123(const std::string& path) {
  Decoded pcm;
  const ProbeInfo probe = Probe(path);
  if (!probe.ok) return pcm;
  int status = 0;
  pcm.samples = Mpg123Samples(path, &status);
  // A failing mpg123 run gives an empty, not-ok result rather than partial samples. The channel
  // count and rate are taken from ffprobe, not from mpg123.
  if (status != 0) return Decoded{};
  pcm.channels = probe.channels;
  pcm.sampleRate = probe.sampleRate;
  pcm.ok = true;
  return pcm;
}

double ToneShare(const Decoded& pcm, int channel, double frequency) {
  const size_t frames = pcm.Frames();
  // Fewer than 4096 frames, or a channel the file does not have, gives 0, the same as no tone.
  if (frames < 4096 || channel >= pcm.channels) return 0;
  // A whole number of periods from the middle, away from the encoder's start and end.
  const size_t length = std::min<size_t>(frames / 2, 16384);
  // For 44100 frames, length is min(22050, 16384) = 16384 and start is (44100 - 16384) / 2 =
  // 13858.
  const size_t start = (frames - length) / 2;
  const double w = 2 * std::numbers::pi * frequency / pcm.sampleRate;
  double s1 = 0, s2 = 0, energy = 0;
  for (size_t i = 0; i < length; ++i) {
    const double x = pcm.samples[(start + i) * pcm.channels + channel];
    energy += x * x;
    const double s0 = x + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Silence would make the divisor below zero, so it reports no tone.
  if (energy <= 0) return 0;
  // This is the squared magnitude of the Goertzel bin, taken from the last two filter states. For
  // a tone of amplitude A over N samples it is about (A·N/2)², while energy is about A²·N/2.
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  // A pure tone puts energy * length / 2 into its own bin.
  return power / (energy * length / 2.0);
}

namespace {

// Row 0 is MPEG-1 and row 1 is MPEG-2/2.5; the column is the header's 4-bit bitrate index. Index 0
// (free format) gives 0 kbps, and index 15 is rejected before lookup.
constexpr int kBitrates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},  // MPEG-1 L3
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};    // MPEG-2/2.5 L3
// These are MPEG-1 rates by 2-bit index. FirstFrame divides them by 2 for MPEG-2 and by 4 for
// MPEG-2.5, so index 0 under 2.5 gives 11025.
constexpr int kRates[3] = {44100, 48000, 32000};

size_t Id3v2Size(const std::vector<uint8_t>& f) {
  // The size is four 7-bit bytes: 00 00 02 01 gives 257, so the audio starts at byte 267. The
  // footer flag 0x10 adds 10 more, and anything that is not ID3v2 gives 0.
  if (f.size() < 10 || f[0] != 'I' || f[1] != 'D' || f[2] != '3') return 0;
  const size_t size = (size_t{f[6]} << 21) | (size_t{f[7]} << 14) | (size_t{f[8]} << 7) | f[9];
  return 10 + size + ((f[5] & 0x10) != 0 ? 10 : 0);
}

}  // namespace

std::optional<FrameHeader> FirstFrame(const std::vector<uint8_t>& file) {
  for (size_t i = Id3v2Size(file); i + 4 <= file.size(); ++i) {
    // The 11 sync bits must all be set: 0xFF, then the top three bits of the next byte.
    if (file[i] != 0xFF || (file[i + 1] & 0xE0) != 0xE0) continue;
    const uint8_t b1 = file[i + 1], b2 = file[i + 2], b3 = file[i + 3];
    const int versionBits = (b1 >> 3) & 3;
    const int layerBits = (b1 >> 1) & 3;
    const int rateIndex = (b2 >> 2) & 3;
    const int bitrateIndex = b2 >> 4;
    // Rejects the reserved version, any layer but III, the reserved rate index and bitrate index
    // 15.
    if (versionBits == 1 || layerBits != 1 || rateIndex == 3 || bitrateIndex == 15) continue;
    FrameHeader h;
    h.offset = static_cast<int>(i);
    // Version bits 3, 2 and 0 map to 1, 2 and 25 (MPEG-2.5).
    h.mpegVersion = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 3;
    h.crc = (b1 & 1) == 0;
    h.bitrateKbps = kBitrates[h.mpegVersion == 1 ? 0 : 1][bitrateIndex];
    h.sampleRate = kRates[rateIndex] / (h.mpegVersion == 1 ? 1 : h.mpegVersion == 2 ? 2 : 4);
    h.privateBit = (b2 & 1) != 0;
    h.channelMode = b3 >> 6;
    h.copyright = (b3 & 8) != 0;
    h.original = (b3 & 4) != 0;
    const int padding = (b2 >> 1) & 1;
    const int samples = h.mpegVersion == 1 ? 1152 : 576;
    // For MPEG-1 at 128 kbps, 44100 Hz and no padding, this is 144·128·1000/44100 = 417 bytes.
    // Free format (0 kbps) leaves 0.
    h.frameBytes = h.bitrateKbps == 0 ? 0 : samples / 8 * h.bitrateKbps * 1000 / h.sampleRate + padding;
    // The Xing/Info block follows the side information.
    const bool mono = h.channelMode == 3;
    const size_t side = h.mpegVersion == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // Counts the 4-byte header, 2 bytes of CRC when present, then the side information. MPEG-1
    // stereo without CRC therefore looks 36 bytes in.
    const size_t at = i + 4 + (h.crc ? 2 : 0) + side;
    if (at + 4 <= file.size()) {
      const std::string kind(file.begin() + static_cast<std::ptrdiff_t>(at),
                             file.begin() + static_cast<std::ptrdiff_t>(at + 4));
      if (kind == "Xing" || kind == "Info") h.tagKind = kind;
    }
    return h;
  }
  return std::nullopt;
}

std::vector<int> MainDataBegins(const std::vector<uint8_t>& file) {
  std::vector<int> result;
  auto first = FirstFrame(file);
  if (!first) return result;
  size_t at = static_cast<size_t>(first->offset);
  // A trailing ID3v1 block is cut off, so its bytes are never taken for a frame.
  const size_t end = file.size() - (Id3v1Block(file) ? 128 : 0);
  while (at + 6 <= end) {
    // This is a slice of up to 8 bytes from the candidate frame. It starts with 0xFF, so no ID3v2
    // skip applies, and offset 0 confirms a header exactly here.
    const std::vector<uint8_t> rest(file.begin() + static_cast<std::ptrdiff_t>(at),
                                    file.begin() + static_cast<std::ptrdiff_t>(std::min(at + 8, end)));
    auto h = FirstFrame(rest);
    // Stops at bytes that are no header, or at a free-format frame whose length is unknown.
    if (!h || h->offset != 0 || h->frameBytes == 0) break;
    const size_t side = at + 4 + (h->crc ? 2 : 0);
    if (side + 2 > end) break;
    const int bits = (file[side] << 8) | file[side + 1];
    // main_data_begin is the first 9 bits of the side information in MPEG-1 and the first 8 bits
    // in MPEG-2/2.5.
    result.push_back(h->mpegVersion == 1 ? bits >> 7 : bits >> 8);
    at += static_cast<size_t>(h->frameBytes);
  }
  return result;
}

std::optional<std::vector<uint8_t>> Id3v1Block(const std::vector<uint8_t>& file) {
  if (file.size() < 128) return std::nullopt;
  std::vector<uint8_t> block(file.end() - 128, file.end());
  // Only the last 128 bytes count, and only when they begin with TAG.
  if (block[0] != 'T' || block[1] != 'A' || block[2] != 'G') return std::nullopt;
  return block;
}

}  // namespace zelvo::testing
