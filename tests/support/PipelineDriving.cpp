/*
 * Test drivers for pipeline components: an output run on its worker until its completion callback,
 * inputs read to their end on the calling thread, and in-memory PCM as an input with hooks.
 */
#include "PipelineDriving.h"

#include <algorithm>
#include <exception>

namespace zelvo::testing {

RunOutcome RunToEnd(TAuOutput& out, std::chrono::seconds timeout) {
  RunOutcome outcome;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  out.SetOnDone([&done](TComponent*) { done = true; });
  out.SetOnThreadException([&failures](TComponent*) { ++failures; });
  out.Run();
  outcome.done = PumpUntil([&done] { return done.load(); }, timeout);
  outcome.threadExceptionCount = failures.load();
  outcome.threadException = outcome.threadExceptionCount > 0;
  outcome.message = out.ExceptionMessage();
  // The callbacks capture this function's locals by reference, so they are cleared before those
  // locals go away.
  out.SetOnDone(nullptr);
  out.SetOnThreadException(nullptr);
  return outcome;
}

namespace {

void ReadInto(TAuInput& in, uint32_t chunkBytes, std::vector<uint8_t>& out) {
  in.Init();
  for (;;) {
    uint8_t* data = nullptr;
    // GetData may lower bytes to what it hands out; zero ends the reading.
    uint32_t bytes = chunkBytes;
    in.GetData(data, bytes);
    if (bytes == 0) break;
    out.insert(out.end(), data, data + bytes);
  }
}

}  // namespace

std::vector<uint8_t> ReadAll(TAuInput& in, uint32_t chunkBytes) {
  std::vector<uint8_t> out;
  ReadInto(in, chunkBytes, out);
  in.Flush();
  return out;
}

ReadOutcome TryReadAll(TAuInput& in, uint32_t chunkBytes) {
  ReadOutcome outcome;
  try {
    ReadInto(in, chunkBytes, outcome.data);
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  in.Flush();
  return outcome;
}

std::string GetDataOutsideRunError(TAuInput& in) {
  uint8_t* data = nullptr;
  uint32_t bytes = 100;
  try {
    in.GetData(data, bytes);
  } catch (const EAuException& e) {
    return e.what();
  }
  return "no error";
}

MemoryPcmInput::MemoryPcmInput(const PcmFormat& format, std::vector<uint8_t> pcm, uint32_t blockBytes)
    : FFormat(format), FPcm(std::move(pcm)), FBlock(blockBytes) {}

int64_t MemoryPcmInput::TotalSamples() {
  const uint32_t frame = FFormat.FrameBytes();
  return frame > 0 ? static_cast<int64_t>(FPcm.size() / frame) : 0;
}

void MemoryPcmInput::InitInput() {
  ++inits;
  // onInit runs before Busy is set, so a throwing hook leaves the input not busy.
  if (onInit) onInit();
  Busy = true;
  FPosition = 0;
  FDone = 0;
  FBlocks = 0;
  FSize = FAnnounced.value_or(static_cast<int64_t>(FPcm.size()));
  FSampleSize = static_cast<uint16_t>(std::max<uint32_t>(FFormat.FrameBytes(), 1));
}

void MemoryPcmInput::FlushInput() {
  ++flushes;
  Busy = false;
}

void MemoryPcmInput::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  if (onBlock) onBlock(FBlocks);
  ++FBlocks;
  // Gives the least of what remains, what was asked and the block size: 25000 bytes in blocks of
  // 10000, asked for 8192 at a time, come as 8192, 8192, 8192, 424, then 0.
  const auto n = static_cast<uint32_t>(std::min<size_t>({FPcm.size() - FDone, Bytes, FBlock}));
  Buffer = FPcm.data() + FDone;
  Bytes = n;
  FDone += n;
  FPosition += n;
}

}  // namespace zelvo::testing
