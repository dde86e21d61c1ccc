#pragma once
// Fixtures and helpers of the WAV tests: the shared ones under the names these tests use,
// and inputs and streams that misbehave on purpose.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Au_Classes.h"
#include "Au_Wave.h"
#include "TestSupport.h"

namespace zelvo::wavetest {

using testing::Bytes;

using testing::FreshTestDir;
using testing::GetDataOutsideRunError;
using testing::Q;
using testing::ReadFileBytes;
using testing::ShText;
using testing::WriteFileBytes;

using testing::Append;
using testing::Append16;
using testing::Append32;
using testing::PcmWav;
using testing::Put16At;
using testing::Put32At;
using testing::U16At;
using testing::U32At;

// Runs a shell command; fails the test (and returns false) on a non-zero exit.
bool Sh(const std::string& command);
// Runs a shell command and returns its standard output (binary safe).
Bytes ShOut(const std::string& command, int* status = nullptr);

// Everything the reader delivers in one run, read on this thread.
inline Bytes ReadAll(TAuInput& in, uint32_t request = 16384) { return testing::ReadAll(in, request); }

// Writes file to path and expects the reader to refuse it: not valid, no length, nothing read.
void ExpectRefused(const std::string& path, const Bytes& file);

// Runs out to the end on the real pipeline (events pumped here); a run that never ends
// fails the test.
using RunResult = testing::RunOutcome;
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
