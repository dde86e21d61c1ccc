#pragma once
// Fixtures and referees for the Ogg Vorbis tests: a PCM input held in memory, a helper that
// runs an output to its end, and what oggenc/oggdec/ogginfo/ffprobe/vorbiscomment say.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Au_Classes.h"

namespace zelvo::testing {

// A fresh, empty folder under ZELVO_TEST_TMP for one test.
std::string FreshTestDir(const std::string& name);
std::string ShellQuote(const std::string& text);
// Runs a shell command; returns its standard output and stores the exit status.
std::string RunCommand(const std::string& command, int* exitStatus = nullptr);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);

// Interleaved PCM of sines (channel c at 440·(c+1) Hz, half of full scale), 8-bit unsigned
// or 16/24/32-bit signed little-endian.
std::vector<uint8_t> SinePcm(uint32_t rate, uint32_t channels, uint32_t bits, int64_t frames);
// Sample i of that signal as a float in -1..1.
double SineValue(uint32_t rate, uint32_t channel, int64_t frame);

// Writes a 16-bit WAV of pink noise (sox) and encodes it with oggenc; extra oggenc arguments
// (comments, quality) go through as given. Returns the .ogg path.
std::string MakeOggWithOggenc(const std::string& dir, const std::string& name, uint32_t rate,
                              uint32_t channels, double seconds, const std::string& extraArgs = "");

// oggdec's raw 16-bit signed little-endian decoding of a whole file.
std::vector<int16_t> DecodeWithOggdec(const std::string& path);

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

// PCM from memory, handed out in blocks of BlockBytes (which need not be whole frames).
class PcmInput : public TAuInput {
 public:
  PcmInput(std::vector<uint8_t> data, uint32_t rate, uint32_t channels, uint32_t bits,
           uint32_t blockBytes = 4096);
  uint32_t BitsPerSample() override { return FBits; }
  uint32_t Channels() override { return FChannels; }
  uint32_t SampleRate() override { return FRate; }
  int64_t TotalSamples() override;

  // Called on the worker before block n (from 0) is handed out; may throw or wait.
  std::function<void(int n)> onBlock;
  std::function<void()> onInit;  // may throw to make Init fail
  std::atomic<int> flushes{0};

 protected:
  void InitInput() override;
  void FlushInput() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;

 private:
  std::vector<uint8_t> FData;
  uint32_t FRate, FChannels, FBits, FBlock;
  size_t FDone = 0;
  int FBlocks = 0;
};

// Reads an input to its end on the calling thread (Init, GetData in blocks, Flush).
std::vector<uint8_t> ReadAll(TAuInput& input, uint32_t blockBytes = 8192);

// Runs an output and pumps the main-thread queue until OnDone; false when it never came.
bool RunToEnd(TAuOutput& output, std::chrono::seconds timeout = std::chrono::seconds(120));

std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes);

}  // namespace zelvo::testing
