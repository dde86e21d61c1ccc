#include "FlacTestSupport.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

namespace zelvo::testing {

std::string FreshTestDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(ZELVO_TEST_TMP) / "flac" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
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

std::vector<uint8_t> MakePcm(const PcmFormat& format, int64_t frames, uint32_t seed, uint32_t validBits) {
  const uint32_t bits = format.bits;
  const uint32_t valid = validBits == 0 ? bits : validBits;
  std::vector<uint8_t> pcm;
  pcm.reserve(static_cast<size_t>(frames) * format.FrameBytes());
  uint32_t lcg = seed * 2654435761u + 12345u;
  const double full = std::ldexp(1.0, static_cast<int>(valid) - 1) - 1;
  for (int64_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < format.channels; ++c) {
      lcg = lcg * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(lcg >> 8) / 16777216.0 - 0.5) * 0.2;
      const double tone = 0.6 * std::sin(2 * std::numbers::pi * (220.0 * (c + 1)) * f / format.rate);
      const auto v = static_cast<int64_t>(std::lround((tone + noise) * full));
      const auto shifted = static_cast<uint32_t>(static_cast<int32_t>(v) * (1 << (bits - valid)));
      if (bits == 8) {
        pcm.push_back(static_cast<uint8_t>(shifted + 128));
      } else {
        for (uint32_t b = 0; b < bits / 8; ++b) pcm.push_back(static_cast<uint8_t>(shifted >> (8 * b)));
      }
    }
  }
  return pcm;
}

bool EncodeWithFlacTool(const std::vector<uint8_t>& pcm, const PcmFormat& format,
                        const std::string& flacPath, const std::string& options) {
  const std::string raw = flacPath + ".raw";
  WriteFileBytes(raw, pcm);
  int status = -1;
  RunCommand("flac -s -f --force-raw-format --endian=little --sign=" +
                 std::string(format.bits == 8 ? "unsigned" : "signed") +
                 " --channels=" + std::to_string(format.channels) +
                 " --bps=" + std::to_string(format.bits) +
                 " --sample-rate=" + std::to_string(format.rate) + " " + options + " -o " +
                 ShellQuote(flacPath) + " " + ShellQuote(raw) + " 2>&1",
             &status);
  std::filesystem::remove(raw);
  return status == 0;
}

namespace {

void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool EncodeValidBitsWithFlacTool(const std::vector<uint8_t>& pcm, const PcmFormat& format,
                                 uint32_t validBits, const std::string& flacPath) {
  std::vector<uint8_t> fmt;
  PutLE(fmt, 0xFFFE, 2);
  PutLE(fmt, format.channels, 2);
  PutLE(fmt, format.rate, 4);
  PutLE(fmt, format.rate * format.FrameBytes(), 4);
  PutLE(fmt, format.FrameBytes(), 2);
  PutLE(fmt, format.bits, 2);
  PutLE(fmt, 22, 2);
  PutLE(fmt, validBits, 2);
  PutLE(fmt, format.channels == 1 ? 4 : 3, 4);
  // KSDATAFORMAT_SUBTYPE_PCM
  const uint8_t pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  fmt.insert(fmt.end(), pcmGuid, pcmGuid + 16);
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
  PutLE(wav, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + pcm.size()), 4);
  for (char c : std::string("WAVEfmt ")) wav.push_back(static_cast<uint8_t>(c));
  PutLE(wav, static_cast<uint32_t>(fmt.size()), 4);
  wav.insert(wav.end(), fmt.begin(), fmt.end());
  for (char c : std::string("data")) wav.push_back(static_cast<uint8_t>(c));
  PutLE(wav, static_cast<uint32_t>(pcm.size()), 4);
  wav.insert(wav.end(), pcm.begin(), pcm.end());
  const std::string wavPath = flacPath + ".wav";
  WriteFileBytes(wavPath, wav);
  int status = -1;
  RunCommand("flac -s -f -o " + ShellQuote(flacPath) + " " + ShellQuote(wavPath) + " 2>&1", &status);
  std::filesystem::remove(wavPath);
  return status == 0;
}

std::optional<std::vector<uint8_t>> DecodeWithFlacTool(const std::string& flacPath) {
  int status = -1;
  const std::string bps = RunCommand("metaflac --show-bps " + ShellQuote(flacPath), &status);
  if (status != 0) return std::nullopt;
  const std::string raw = flacPath + ".decoded.raw";
  RunCommand("flac -d -s -f --force-raw-format --endian=little --sign=" +
                 std::string(std::stoi(bps) == 8 ? "unsigned" : "signed") + " -o " +
                 ShellQuote(raw) + " " + ShellQuote(flacPath) + " 2>&1",
             &status);
  if (status != 0) return std::nullopt;
  auto bytes = ReadFileBytes(raw);
  std::filesystem::remove(raw);
  return bytes;
}

std::vector<FlacBlock> FlacBlocks(const std::vector<uint8_t>& file) {
  std::vector<FlacBlock> blocks;
  if (file.size() < 4 || std::string(file.begin(), file.begin() + 4) != "fLaC") return blocks;
  size_t at = 4;
  while (at + 4 <= file.size()) {
    FlacBlock b;
    b.type = file[at] & 0x7F;
    b.last = (file[at] & 0x80) != 0;
    b.offset = at;
    b.length = (uint32_t{file[at + 1]} << 16) | (uint32_t{file[at + 2]} << 8) | file[at + 3];
    blocks.push_back(b);
    at += 4 + b.length;
    if (b.last) break;
  }
  return blocks;
}

size_t FirstFrameOffset(const std::vector<uint8_t>& file) {
  const auto blocks = FlacBlocks(file);
  if (blocks.empty()) return 0;
  return blocks.back().offset + 4 + blocks.back().length;
}

std::vector<std::string> FlacComments(const std::vector<uint8_t>& file, std::string* vendor) {
  std::vector<std::string> comments;
  for (const FlacBlock& b : FlacBlocks(file)) {
    if (b.type != 4) continue;
    size_t at = b.offset + 4;
    const auto le32 = [&file](size_t p) {
      return uint32_t{file[p]} | (uint32_t{file[p + 1]} << 8) | (uint32_t{file[p + 2]} << 16) |
             (uint32_t{file[p + 3]} << 24);
    };
    const uint32_t vlen = le32(at);
    if (vendor != nullptr) *vendor = std::string(file.begin() + at + 4, file.begin() + at + 4 + vlen);
    at += 4 + vlen;
    const uint32_t count = le32(at);
    at += 4;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t len = le32(at);
      comments.emplace_back(file.begin() + at + 4, file.begin() + at + 4 + len);
      at += 4 + len;
    }
    break;
  }
  return comments;
}

MemoryPcmInput::MemoryPcmInput(const PcmFormat& format, std::vector<uint8_t> pcm, uint32_t blockBytes)
    : FFormat(format), FPcm(std::move(pcm)), FBlock(blockBytes) {}

void MemoryPcmInput::InitInput() {
  ++inits;
  Busy = true;
  FPosition = 0;
  FDone = 0;
  FSize = FAnnounced.value_or(static_cast<int64_t>(FPcm.size()));
  FSampleSize = static_cast<uint16_t>(FFormat.FrameBytes());
}

void MemoryPcmInput::FlushInput() {
  ++flushes;
  Busy = false;
}

void MemoryPcmInput::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  const size_t left = FPcm.size() - FDone;
  const auto n = static_cast<uint32_t>(std::min<size_t>({left, Bytes, FBlock}));
  Buffer = FPcm.data() + FDone;
  Bytes = n;
  FDone += n;
  FPosition += n;
}

RunOutcome RunToEnd(TAuOutput& out) {
  RunOutcome outcome;
  std::atomic<bool> done{false}, failed{false};
  out.SetOnDone([&done](TComponent*) { done = true; });
  out.SetOnThreadException([&failed](TComponent*) { failed = true; });
  out.Run();
  // A generous bound, only so that a hung run fails instead of blocking the suite.
  outcome.done = PumpUntil([&done] { return done.load(); }, std::chrono::minutes(5));
  outcome.threadException = failed.load();
  outcome.message = out.ExceptionMessage();
  out.SetOnDone(nullptr);
  out.SetOnThreadException(nullptr);
  return outcome;
}

ReadOutcome ReadAll(TAuInput& in, uint32_t chunkBytes) {
  ReadOutcome outcome;
  try {
    in.Init();
    for (;;) {
      uint8_t* data = nullptr;
      uint32_t bytes = chunkBytes;
      in.GetData(data, bytes);
      if (bytes == 0) break;
      outcome.data.insert(outcome.data.end(), data, data + bytes);
    }
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  in.Flush();
  return outcome;
}

}  // namespace zelvo::testing
