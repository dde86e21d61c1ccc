#pragma once
// Small in-memory components for exercising the pipeline without any file format.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Au_Classes.h"

namespace zelvo::testing {

// Hands out a counting byte pattern of a given size in blocks of BlockBytes; the size may
// be reported as unknown (-1).
class FakeInput : public TAuInput {
 public:
  explicit FakeInput(int64_t totalBytes, uint32_t blockBytes = 64, bool sizeKnown = true)
      : FTotal(totalBytes), FBlock(blockBytes), FSizeKnown(sizeKnown) {}
  uint32_t BitsPerSample() override { return 16; }
  uint32_t Channels() override { return 2; }
  uint32_t SampleRate() override { return 44100; }

  std::atomic<int> inits{0}, flushes{0};
  std::function<void()> onInit;       // may throw to make Init fail
  std::function<void()> onRead;       // called before each block (e.g. to slow it down)

 protected:
  void InitInput() override {
    ++inits;
    if (onInit) onInit();
    Busy = true;
    FPosition = 0;
    FSize = FSizeKnown ? FTotal : -1;
    FSampleSize = 4;
    FDone = 0;
    BufStart = 1;
    BufEnd = 0;
  }
  void FlushInput() override {
    ++flushes;
    Busy = false;
  }
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override {
    if (onRead) onRead();
    const int64_t left = FTotal - FDone;
    uint32_t n = static_cast<uint32_t>(std::min<int64_t>({left, Bytes, FBlock}));
    FBuf.resize(FBlock);
    for (uint32_t i = 0; i < n; ++i) FBuf[i] = static_cast<uint8_t>((FDone + i) & 0xFF);
    FDone += n;
    FPosition += n;  // a plain input keeps its own position (streamed inputs do it in GetData)
    Buffer = FBuf.data();
    Bytes = n;
  }

 private:
  int64_t FTotal;
  uint32_t FBlock;
  bool FSizeKnown;
  int64_t FDone = 0;
  std::vector<uint8_t> FBuf;
};

// Pulls blocks with GetData and keeps them; counts its calls.
class FakeOutput : public TAuOutput {
 public:
  FakeOutput() = default;
  ~FakeOutput() override { Shutdown(); }

  std::vector<uint8_t> received;  // worker writes, the test reads after OnDone
  std::atomic<size_t> receivedBytes{0};  // readable while the worker runs
  std::atomic<int> prepares{0}, finishes{0};
  std::function<void()> onPrepare;  // may throw
  std::function<void()> onChunk;    // runs before each block, on the worker
  std::function<void()> onFinish;   // may throw, after the input was flushed
  std::atomic<bool> stoppedSeenInFinish{false};
  // Once this many bytes are in, the worker takes nothing more until the run is stopped, so a
  // test can act on a run that is known to be unfinished.
  std::atomic<size_t> holdAt{SIZE_MAX};

 protected:
  void PrepareOutput() override {
    ++prepares;
    if (onPrepare) onPrepare();
    Input()->Init();
  }
  bool ProcessChunk(bool Abort) override {
    if (!CanOutput.load()) return true;
    if (Abort) return false;
    if (receivedBytes.load() >= holdAt.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return true;
    }
    if (onChunk) onChunk();
    uint8_t* data = nullptr;
    uint32_t bytes = 32;
    Input()->GetData(data, bytes);
    if (bytes == 0) return false;
    received.insert(received.end(), data, data + bytes);
    receivedBytes += bytes;
    return true;
  }
  void FinishOutput() override {
    ++finishes;
    stoppedSeenInFinish = FStopped.load();
    Input()->Flush();
    if (onFinish) onFinish();
  }
};

// Delivers every event posted so far: a marker posted now reaches the main thread after all of
// them, so "no event came" is checked on a positive sign instead of after a fixed wait.
inline bool DeliverPendingEvents() {
  TEventHandler* events = TEventHandler::Instance();
  if (events == nullptr) return true;  // no event thread: nothing can come
  TComponent marker;
  std::atomic<bool> arrived{false};
  events->PostGenericEvent(&marker, [&](TComponent*) { arrived = true; });
  return PumpUntil([&] { return arrived.load(); });
}

}  // namespace zelvo::testing
