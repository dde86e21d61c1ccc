/*
 * Builds the signals and referees for the Vorbis tests. SineValue is the single definition of the
 * test tone: SinePcm turns it into PCM of a given width, and SineCorrelation compares decoded
 * audio against the same values, so the generated and expected signals cannot drift apart. The
 * other helpers run sox and oggenc to make source files, and run ogginfo, vorbiscomment and
 * ProbeFields to read what was written, turning their text into counts, lines and stream fields.
 */
#include "VorbisTestSupport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <sstream>

namespace zelvo::testing {

double SineValue(uint32_t rate, uint32_t channel, int64_t frame) {
  // Channel 0 is at 440 Hz, channel 1 at 880 Hz and channel 2 at 1320 Hz, so a channel placed in
  // the wrong slot shows up as a poor correlation.
  const double frequency = 440.0 * (channel + 1);
  return 0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(frame) / rate);
}

std::vector<uint8_t> SinePcm(uint32_t rate, uint32_t channels, uint32_t bits, int64_t frames) {
  std::vector<uint8_t> out;
  // Bytes needed: frames·channels·bits/8, for example 66150·2·2 = 264600 for 1.5 s of 16-bit
  // stereo at 44100 Hz.
  out.reserve(static_cast<size_t>(frames) * channels * bits / 8);
  for (int64_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      const double v = SineValue(rate, c, f);
      if (bits == 8) {
        // 8-bit is unsigned around 128: v = 0.5 gives 128 + lround(63.5) = 192.
        out.push_back(static_cast<uint8_t>(128 + std::lround(v * 127)));
        continue;
      }
      // The scale is 2^(bits-1) - 1: 32767 for 16 bits and 8388607 for 24. The two's-complement
      // value is written lowest byte first, so -0.5 at 16 bits gives -16384, which is written as
      // the bytes 0x00, 0xC0.
      const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
      const auto u = static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * scale)));
      for (uint32_t i = 0; i < bits / 8; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
  }
  return out;
}

std::string MakeOggWithOggenc(const std::string& dir, const std::string& name, uint32_t rate,
                              uint32_t channels, double seconds, const std::string& extraArgs) {
  const std::string wav = dir + "/" + name + ".wav";
  const std::string ogg = dir + "/" + name + ".ogg";
  // Noise rather than tones: it fills many pages, as music does. (The decoder library cannot
  // find the links of a chain whose bitstreams are only a page or two long.)
  RunCommand("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
             ShellQuote(wav) + " synth " + std::to_string(seconds) + " pinknoise vol 0.5 2>&1");
  // oggenc converts comments from the locale's charset; UTF-8 keeps Cyrillic intact.
  RunCommand("LC_ALL=C.UTF-8 oggenc -Q " + extraArgs + " -o " + ShellQuote(ogg) + " " +
             ShellQuote(wav) + " 2>&1");
  return ogg;
}

bool OggInfoReport::HasWarnings() const {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The search runs on a lower-cased copy, so any case of "warning" or "error" anywhere in the
  // text counts.
  return lower.find("warning") != std::string::npos || lower.find("error") != std::string::npos;
}

int OggInfoReport::LogicalStreams() const {
  int count = 0;
  // Each search restarts one character after the last hit, so every occurrence is counted once.
  for (size_t at = text.find("New logical stream"); at != std::string::npos;
       at = text.find("New logical stream", at + 1))
    ++count;
  return count;
}

OggInfoReport OggInfo(const std::string& path) {
  OggInfoReport report;
  // Stderr is merged into the text, so messages ogginfo writes there are seen by HasWarnings.
  report.text = RunCommand("ogginfo " + ShellQuote(path) + " 2>&1", &report.status);
  return report;
}

std::vector<std::string> ListComments(const std::string& path) {
  std::vector<std::string> lines;
  // Stderr is dropped, so only the comment lines are returned, one entry per line.
  std::istringstream in(RunCommand("vorbiscomment -l -R " + ShellQuote(path) + " 2>/dev/null"));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

StreamProbe ProbeFirstAudio(const std::string& path) {
  StreamProbe probe;
  for (const auto& [key, value] : ProbeFields(path, "stream=codec_name,channels,sample_rate,duration_ts")) {
    if (key == "codec_name") probe.codec = value;
    if (key == "channels") probe.channels = std::stoi(value);
    if (key == "sample_rate") probe.sampleRate = std::stoi(value);
    // A duration of "N/A" leaves 0; ok holds only when a codec name came back.
    if (key == "duration_ts" && value != "N/A") probe.durationTs = std::stoll(value);
  }
  probe.ok = !probe.codec.empty();
  return probe;
}

double SineCorrelation(const std::vector<int16_t>& decoded, uint32_t channels, uint32_t channel,
                       uint32_t rate) {
  const size_t frames = decoded.size() / channels;
  double xy = 0, xx = 0, yy = 0;
  // The middle of the signal: the codec's start-up and end are not what is checked here.
  for (size_t f = frames / 8; f < frames - frames / 8; ++f) {
    const double x = decoded[f * channels + channel] / 32768.0;
    const double y = SineValue(rate, channel, static_cast<int64_t>(f));
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  // A silent channel, or no frames at all, gives 0 instead of a division by zero.
  return (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0.0;
}

}  // namespace zelvo::testing
