#pragma once
// Driving the pipeline's components in tests as the program does: an output run on its
// worker to the end, a reader read to its end on the calling thread, and PCM from memory
// as an input.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Au_Classes.h"
#include "Pcm.h"

namespace zelvo::testing {

struct RunOutcome {
  bool done = false;  // OnDone arrived
  bool threadException = false;
  int threadExceptionCount = 0;
  std::string message;  // ExceptionMessage after the run
};
// Runs an output on its worker and pumps the main-thread queue until its OnDone arrives;
// the bound is generous, only so that a hung run fails instead of blocking the suite. The
// output's OnDone and OnThreadException are cleared afterwards.
RunOutcome RunToEnd(TAuOutput& out, std::chrono::seconds timeout = std::chrono::minutes(5));

// Reads an input to its end on the calling thread (Init, GetData in requests of chunkBytes
// until no data, Flush); an exception passes through.
std::vector<uint8_t> ReadAll(TAuInput& in, uint32_t chunkBytes = 8192);
// The same, but an exception ends the reading and is kept; Flush is called in any case.
struct ReadOutcome {
  std::vector<uint8_t> data;
  std::string error;  // the message of an exception that ended the reading, if any
};
ReadOutcome TryReadAll(TAuInput& in, uint32_t chunkBytes = 8192);

// Asks for data outside a run; returns what the reader raised (EAuException's message), or
// "no error" when it handed something out.
std::string GetDataOutsideRunError(TAuInput& in);

// Interleaved PCM from memory, handed out in blocks of at most blockBytes (which need not be
// whole frames).
class MemoryPcmInput : public TAuInput {
 public:
  MemoryPcmInput(const PcmFormat& format, std::vector<uint8_t> pcm, uint32_t blockBytes = 10000);
  uint32_t BitsPerSample() override { return FFormat.bits; }
  uint32_t Channels() override { return FFormat.channels; }
  uint32_t SampleRate() override { return FFormat.rate; }
  int64_t TotalSamples() override;
  // The Size the input announces while running; the length of its data by default.
  void AnnounceSize(int64_t size) { FAnnounced = size; }

  // Called on the worker before block n (from 0) is handed out; may throw or wait.
  std::function<void(int n)> onBlock;
  std::function<void()> onInit;  // may throw to make Init fail
  std::atomic<int> inits{0}, flushes{0};

 protected:
  void InitInput() override;
  void FlushInput() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;

 private:
  PcmFormat FFormat;
  std::vector<uint8_t> FPcm;
  uint32_t FBlock;
  size_t FDone = 0;
  int FBlocks = 0;
  std::optional<int64_t> FAnnounced;
};

}  // namespace zelvo::testing
