#pragma once
// Fixtures and helpers of the WAV tests: referee tools run through the shell, files in a
// per-test folder under the build tree, and the reader driven directly or through a run.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Au_Classes.h"
#include "Au_Wave.h"

namespace zelvo::wavetest {

using Bytes = std::vector<uint8_t>;

// A fresh folder under ZELVO_TEST_TMP named after the running test.
std::string TestDir();

// Runs a shell command; fails the test (and returns false) on a non-zero exit.
bool Sh(const std::string& command);
// Runs a shell command and returns its standard output (binary safe).
Bytes ShOut(const std::string& command, int* status = nullptr);
std::string ShText(const std::string& command, int* status = nullptr);
std::string Q(const std::string& s);

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

uint32_t U32At(const Bytes& b, size_t offset);
uint16_t U16At(const Bytes& b, size_t offset);
void Put32At(Bytes& b, size_t offset, uint32_t v);
void Put16At(Bytes& b, size_t offset, uint16_t v);
void Append(Bytes& b, const std::string& text);
void Append32(Bytes& b, uint32_t v);
void Append16(Bytes& b, uint16_t v);

// A canonical 44-byte PCM header followed by the data.
Bytes PcmWav(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data);

// Everything the reader delivers in one run, read on this thread.
Bytes ReadAll(TAuInput& in, uint32_t request = 16384);

// Runs out to the end on the real pipeline (events pumped here); returns ExceptionMessage.
// Counts OnThreadException and OnDone calls when asked.
struct RunResult {
  bool done = false;
  int errors = 0;
  std::string message;
};
RunResult RunToEnd(TAuOutput& out);

// An input of any size made of a deterministic 16-bit stereo 44.1 kHz pattern; the size it
// reports may be unknown (-1), and it may slow down or fail after some bytes.
class PatternInput : public TAuInput {
 public:
  PatternInput(int64_t bytes, bool sizeKnown, uint32_t channels = 2, uint32_t bits = 16,
               uint32_t rate = 44100);
  uint32_t BitsPerSample() override { return FBits; }
  uint32_t Channels() override { return FChannels; }
  uint32_t SampleRate() override { return FRate; }
  // The bytes a run delivers.
  Bytes Expected() const;
  std::function<void(int64_t delivered)> onBlock;  // may sleep or throw
  int64_t reportedSize = 0;  // overrides the reported size when non-zero

 protected:
  void InitInput() override;
  void FlushInput() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;

 private:
  uint8_t ByteAt(int64_t i) const;
  int64_t FTotal;
  bool FSizeKnown;
  uint32_t FChannels, FBits, FRate;
  int64_t FDone = 0;
  std::vector<uint8_t> FBuf;
};

// A memory stream whose reads or writes fail once a byte budget is spent.
class FailingStream : public TMemoryStream {
 public:
  int64_t writeBudget = -1;  // bytes that may still be written; -1 = unlimited
  int64_t readFailsAt = -1;  // reading at or beyond this position raises
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
};

}  // namespace zelvo::wavetest
