#pragma once
// Fixtures and referees of the Ogg Vorbis tests, beside the shared ones: sines in memory,
// files made by oggenc, and what ogginfo, ffprobe and vorbiscomment say.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace zelvo::testing {

// Interleaved PCM of sines (channel c at 440·(c+1) Hz, half of full scale), 8-bit unsigned
// or 16/24/32-bit signed little-endian.
std::vector<uint8_t> SinePcm(uint32_t rate, uint32_t channels, uint32_t bits, int64_t frames);
// Sample i of that signal as a float in -1..1.
double SineValue(uint32_t rate, uint32_t channel, int64_t frame);

// Writes a 16-bit WAV of pink noise (sox) and encodes it with oggenc; extra oggenc arguments
// (comments, quality) go through as given. Returns the .ogg path.
std::string MakeOggWithOggenc(const std::string& dir, const std::string& name, uint32_t rate,
                              uint32_t channels, double seconds, const std::string& extraArgs = "");

struct OggInfoReport {
  int status = -1;
  std::string text;
  bool HasWarnings() const;
  int LogicalStreams() const;
};
OggInfoReport OggInfo(const std::string& path);

// "KEY=value" lines of the first logical stream, as vorbiscomment lists them (raw UTF-8).
std::vector<std::string> ListComments(const std::string& path);

struct StreamProbe {
  bool ok = false;
  std::string codec;
  int channels = 0;
  int sampleRate = 0;
  int64_t durationTs = 0;  // in samples for Vorbis
};
StreamProbe ProbeFirstAudio(const std::string& path);

// Normalised correlation of decoded channel c with the sine SineValue would give.
double SineCorrelation(const std::vector<int16_t>& decoded, uint32_t channels, uint32_t channel,
                       uint32_t rate);

// PCM from memory in the shape these tests give it (rate, channels, bits; blocks of
// BlockBytes, which need not be whole frames).
class PcmInput : public MemoryPcmInput {
 public:
  PcmInput(std::vector<uint8_t> data, uint32_t rate, uint32_t channels, uint32_t bits,
           uint32_t blockBytes = 4096)
      : MemoryPcmInput(PcmFormat{channels, bits, rate}, std::move(data), blockBytes) {}
};

}  // namespace zelvo::testing
