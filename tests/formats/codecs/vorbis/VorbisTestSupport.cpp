#include "VorbisTestSupport.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>

namespace zelvo::testing {

std::string FreshTestDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(ZELVO_TEST_TMP) / "vorbis" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string RunCommand(const std::string& command, int* exitStatus) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (exitStatus != nullptr) *exitStatus = -1;
    return output;
  }
  std::array<char, 65536> chunk{};
  size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
  const int status = ::pclose(pipe);
  if (exitStatus != nullptr) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

double SineValue(uint32_t rate, uint32_t channel, int64_t frame) {
  const double frequency = 440.0 * (channel + 1);
  return 0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(frame) / rate);
}

std::vector<uint8_t> SinePcm(uint32_t rate, uint32_t channels, uint32_t bits, int64_t frames) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(frames) * channels * bits / 8);
  for (int64_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      const double v = SineValue(rate, c, f);
      if (bits == 8) {
        out.push_back(static_cast<uint8_t>(128 + std::lround(v * 127)));
        continue;
      }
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

std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::vector<int16_t> DecodeWithOggdec(const std::string& path) {
  const std::string raw = path + ".oggdec.raw";
  std::filesystem::remove(raw);
  RunCommand("oggdec -Q -R -o " + ShellQuote(raw) + " " + ShellQuote(path) + " 2>&1");
  return AsSamples(ReadFileBytes(raw));
}

bool OggInfoReport::HasWarnings() const {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("warning") != std::string::npos || lower.find("error") != std::string::npos;
}

int OggInfoReport::LogicalStreams() const {
  int count = 0;
  for (size_t at = text.find("New logical stream"); at != std::string::npos;
       at = text.find("New logical stream", at + 1))
    ++count;
  return count;
}

OggInfoReport OggInfo(const std::string& path) {
  OggInfoReport report;
  report.text = RunCommand("ogginfo " + ShellQuote(path) + " 2>&1", &report.status);
  return report;
}

std::vector<std::string> ListComments(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(RunCommand("vorbiscomment -l -R " + ShellQuote(path) + " 2>/dev/null"));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

StreamProbe ProbeFirstAudio(const std::string& path) {
  StreamProbe probe;
  int status = 0;
  const std::string out = RunCommand(
      "ffprobe -v error -select_streams a:0 -show_entries "
      "stream=codec_name,channels,sample_rate,duration_ts -of default=noprint_wrappers=1 " +
          ShellQuote(path) + " 2>/dev/null",
      &status);
  if (status != 0) return probe;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") probe.codec = value;
    if (key == "channels") probe.channels = std::stoi(value);
    if (key == "sample_rate") probe.sampleRate = std::stoi(value);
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
  return (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0.0;
}

PcmInput::PcmInput(std::vector<uint8_t> data, uint32_t rate, uint32_t channels, uint32_t bits,
                   uint32_t blockBytes)
    : FData(std::move(data)), FRate(rate), FChannels(channels), FBits(bits), FBlock(blockBytes) {}

int64_t PcmInput::TotalSamples() {
  const uint32_t frame = FChannels * FBits / 8;
  return frame > 0 ? static_cast<int64_t>(FData.size() / frame) : 0;
}

void PcmInput::InitInput() {
  if (onInit) onInit();
  Busy = true;
  FPosition = 0;
  FSize = static_cast<int64_t>(FData.size());
  FSampleSize = static_cast<uint16_t>(std::max<uint32_t>(FChannels * FBits / 8, 1));
  FDone = 0;
  FBlocks = 0;
}

void PcmInput::FlushInput() {
  ++flushes;
  Busy = false;
}

void PcmInput::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  if (onBlock) onBlock(FBlocks);
  ++FBlocks;
  const size_t n = std::min<size_t>({FData.size() - FDone, Bytes, FBlock});
  Buffer = FData.data() + FDone;
  Bytes = static_cast<uint32_t>(n);
  FDone += n;
  FPosition += static_cast<int64_t>(n);
}

std::vector<uint8_t> ReadAll(TAuInput& input, uint32_t blockBytes) {
  std::vector<uint8_t> out;
  input.Init();
  for (;;) {
    uint8_t* data = nullptr;
    uint32_t bytes = blockBytes;
    input.GetData(data, bytes);
    if (bytes == 0) break;
    out.insert(out.end(), data, data + bytes);
  }
  input.Flush();
  return out;
}

bool RunToEnd(TAuOutput& output, std::chrono::seconds timeout) {
  bool done = false;
  output.SetOnDone([&done](TComponent*) { done = true; });
  output.Run();
  const bool ok = PumpUntil([&done] { return done; }, timeout);
  output.SetOnDone(nullptr);
  return ok;
}

}  // namespace zelvo::testing
