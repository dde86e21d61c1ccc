/*
 * Wraps the shared test helpers so that a failure counts against the running test, and supplies
 * two test doubles that misbehave on request. PatternInput produces a repeatable byte pattern in
 * whole-frame blocks, calling onBlock before each block so a test can slow it down or make it
 * throw; Expected rebuilds the same bytes for comparison. FailingStream is a memory stream that
 * cuts writes short once writeBudget is spent and throws on reads that would pass readFailsAt.
 */
#include "WaveTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace zelvo::wavetest {

bool Sh(const std::string& command) {
  const bool ok = testing::Sh(command);
  // The failure is recorded with the command text, but the test goes on, so callers can still
  // branch on the returned value.
  EXPECT_TRUE(ok) << command;
  return ok;
}

Bytes ShOut(const std::string& command, int* status) {
  const std::string out = ShText(command, status);
  return Bytes(out.begin(), out.end());
}

void ExpectRefused(const std::string& path, const Bytes& file) {
  WriteFileBytes(path, file);
  TWaveIn in;
  in.SetFileName(path);
  EXPECT_FALSE(in.Valid());
  EXPECT_EQ(in.TotalTime(), 0u);
  EXPECT_TRUE(ReadAll(in).empty());
}

RunResult RunToEnd(TAuOutput& out) {
  // A run that has not finished within 120 seconds is reported as not done, and the expectation
  // below fails.
  const RunResult r = testing::RunToEnd(out, std::chrono::seconds(120));
  EXPECT_TRUE(r.done);
  return r;
}

PatternInput::PatternInput(int64_t bytes, bool sizeKnown, uint32_t channels, uint32_t bits,
                           uint32_t rate)
    : FTotal(bytes), FSizeKnown(sizeKnown), FChannels(channels), FBits(bits), FRate(rate) {}

uint8_t PatternInput::ByteAt(int64_t i) const {
  // Byte i is i*7 plus 13 for each whole 512-byte block before it; for example i = 513 gives 3591
  // + 13 = 3604, which is 20 after the mask.
  return static_cast<uint8_t>((i * 7 + (i >> 9) * 13) & 0xFF);
}

Bytes PatternInput::Expected() const {
  Bytes b(static_cast<size_t>(FTotal));
  for (int64_t i = 0; i < FTotal; ++i) b[static_cast<size_t>(i)] = ByteAt(i);
  return b;
}

void PatternInput::InitInput() {
  Busy = true;
  FPosition = 0;
  // A non-zero reportedSize wins; otherwise the size is the true total, or -1 when the size is
  // meant to be unknown.
  FSize = reportedSize != 0 ? reportedSize : (FSizeKnown ? FTotal : -1);
  FSampleSize = static_cast<uint16_t>(FChannels * FBits / 8);
  FDone = 0;
}

void PatternInput::FlushInput() { Busy = false; }

void PatternInput::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  if (onBlock) onBlock(FDone);
  const uint32_t frame = FChannels * FBits / 8;
  // n is the least of the bytes left, the bytes asked for and 4096, rounded down to whole frames:
  // with 4-byte frames, a request of 4098 gives 4096; 6 bytes left give 4, and fewer than one
  // frame left gives 0.
  int64_t n = std::min<int64_t>({FTotal - FDone, Bytes, 4096});
  n -= n % frame;
  // A fixed 4096 bytes is enough because n never exceeds it.
  FBuf.resize(4096);
  for (int64_t i = 0; i < n; ++i) FBuf[static_cast<size_t>(i)] = ByteAt(FDone + i);
  FDone += n;
  FPosition += n;
  Buffer = FBuf.data();
  Bytes = static_cast<uint32_t>(n);
}

int64_t FailingStream::Read(void* Buffer, int64_t Count) {
  // The check covers the whole span: with readFailsAt 100, a read of 8 bytes at position 96
  // throws, even though its first 4 bytes lie before the limit.
  if (readFailsAt >= 0 && Position() + Count > readFailsAt)
    throw EInOutError("Input/output error");
  return TMemoryStream::Read(Buffer, Count);
}

int64_t FailingStream::Write(const void* Buffer, int64_t Count) {
  if (writeBudget >= 0) {
    // Writes are shortened, not refused; once the budget reaches 0, every later write stores
    // nothing.
    Count = std::min(Count, writeBudget);
    writeBudget -= Count;
  }
  return TMemoryStream::Write(Buffer, Count);
}

}  // namespace zelvo::wavetest
