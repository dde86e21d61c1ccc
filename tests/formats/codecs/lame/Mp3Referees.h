#pragma once
// What independent tools say about an MP3 file: ffprobe for the stream and the tags, mpg123
// for the decoded samples, a plain reading of the first frame header for the bits no tool
// prints (channel mode, CRC, original, copyright).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace zelvo::testing {

struct ProbeInfo {
  bool ok = false;
  std::string codec;
  int channels = 0;
  int sampleRate = 0;
  double duration = 0;     // seconds, as ffprobe reports it for the stream
  int64_t bitRate = 0;     // bits per second of the stream
  std::map<std::string, std::string> tags;  // format tags, keys in lower case
};
ProbeInfo Probe(const std::string& path);

struct Decoded {
  bool ok = false;
  int channels = 0;
  int sampleRate = 0;
  std::vector<int16_t> samples;  // interleaved
  size_t Frames() const { return channels > 0 ? samples.size() / channels : 0; }
};
// Decodes with mpg123 (which honours LAME's gapless information when the file has it).
Decoded DecodeWithMpg123(const std::string& path);

// Share of a channel's power that lies at the given frequency (Goertzel over the middle of
// the signal); close to 1 for a clean tone, near 0 for noise or a different tone.
double ToneShare(const Decoded& pcm, int channel, double frequency);

// The header of the first MPEG audio frame after a leading ID3v2 tag.
struct FrameHeader {
  int offset = -1;  // of the frame in the file
  int mpegVersion = 0;  // 1, 2 or 25 (2.5)
  int layer = 0;
  bool crc = false;
  int bitrateKbps = 0;
  int sampleRate = 0;
  int channelMode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  bool privateBit = false, copyright = false, original = false;
  int frameBytes = 0;
  // "Xing" or "Info" when the frame is LAME's VBR/Info frame, else empty.
  std::string tagKind;
};
std::optional<FrameHeader> FirstFrame(const std::vector<uint8_t>& file);

// main_data_begin of every frame: how far each frame reaches back into the bit reservoir
// (all zero when the reservoir is off).
std::vector<int> MainDataBegins(const std::vector<uint8_t>& file);

// The ID3v1 block at the end of a file, or nothing when there is none.
std::optional<std::vector<uint8_t>> Id3v1Block(const std::vector<uint8_t>& file);

}  // namespace zelvo::testing
