#include "RiffScan.h"

#include <cstring>
#include <exception>

#include "LittleEndian.h"

namespace zelvo {

bool SameChunkId(const uint8_t* Bytes, const char* Id) {
  for (int i = 0; i < 4; ++i) {
    const int a = Bytes[i], b = static_cast<uint8_t>(Id[i]);
    if (a != b && a != b + 0x20 && a != b - 0x20) return false;
  }
  return true;
}

namespace {

// Sequential reads under a byte budget, with the last four bytes read as the window.
class TBoundedReader {
 public:
  TBoundedReader(TStream& s, uint32_t limit) : FStream(s), FLimit(limit) {
    try {
      FStart = s.Position();
      FSize = s.Size();
    } catch (const std::exception&) {
      FSize = -1;  // not seekable: the budget alone ends the walk
    }
  }

  // Whether n more bytes stay within the budget.
  bool Affords(uint64_t n) const { return FConsumed + n <= FLimit; }
  bool Exhausted() const {
    return FConsumed >= FLimit || (FSize >= 0 && FStart + static_cast<int64_t>(FConsumed) >= FSize);
  }
  int64_t Offset() const { return FStart + static_cast<int64_t>(FConsumed); }

  bool Read(void* p, uint32_t n) {
    if (!Affords(n)) return false;
    const int64_t got = n == 0 ? 0 : FStream.Read(p, n);
    FConsumed += static_cast<uint32_t>(got);
    if (got != n) return false;
    if (n >= 4) {
      std::memcpy(FWindow, static_cast<const uint8_t*>(p) + n - 4, 4);
    } else {
      const auto* b = static_cast<const uint8_t*>(p);
      for (uint32_t i = 0; i < n; ++i) {
        std::memmove(FWindow, FWindow + 1, 3);
        FWindow[3] = b[i];
      }
    }
    return true;
  }
  bool ReadId() {
    uint8_t b[4];
    return Read(b, 4);
  }
  bool Slide() {
    uint8_t b;
    return Read(&b, 1);
  }
  bool ReadU32(uint32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = le::U32(b);
    return true;
  }
  // Reads a chunk body of n bytes, refusing one that does not fit the budget together with
  // the identifier that follows it.
  bool ReadBody(uint32_t n, std::vector<uint8_t>& body) {
    if (!Affords(static_cast<uint64_t>(n) + 4)) return false;
    body.resize(n);
    return Read(body.data(), n);
  }
  bool Is(const char* id) const { return SameChunkId(FWindow, id); }
  uint8_t First() const { return FWindow[0]; }

 private:
  TStream& FStream;
  uint32_t FLimit;
  uint32_t FConsumed = 0;
  int64_t FStart = 0;
  int64_t FSize = -1;
  uint8_t FWindow[4] = {};
};

enum class TState { kRiff, kWave, kFmt, kFact, kData };

}  // namespace

TWaveScanResult ScanWaveHeader(TStream& Stream, uint32_t Limit,
                               const std::function<TScanNext(const std::vector<uint8_t>&)>& OnFmt) {
  TWaveScanResult r;
  TBoundedReader in(Stream, Limit);
  if (!in.ReadId()) return r;
  TState state = TState::kRiff;
  std::vector<uint8_t> body;
  uint32_t size = 0;
  while (!in.Exhausted()) {
    switch (state) {
      case TState::kRiff:
        if (in.Is("RIFF")) {
          if (!in.ReadU32(size)) return r;
          state = TState::kWave;
        } else if (!in.Slide()) {
          return r;
        }
        continue;
      case TState::kWave:
        if (in.Is("WAVE")) {
          if (!in.ReadId()) return r;
          state = TState::kFmt;
        } else if (!in.Slide()) {
          return r;
        }
        continue;
      default:
        break;
    }
    // A chunk identifier never starts with a zero byte: that is the pad after an odd chunk.
    if (in.First() == 0) {
      if (!in.Slide()) return r;
      continue;
    }
    if (state == TState::kData && in.Is("data")) {
      r.DataSizeOffset = in.Offset();
      if (!in.ReadU32(r.DataSize)) return r;
      r.DataOffset = in.Offset();
      r.DataFound = true;
      return r;
    }
    const bool isFmt = state == TState::kFmt && in.Is("fmt ");
    const bool isFact = state == TState::kFact && in.Is("fact");
    const bool isList = in.Is("LIST");
    if (!in.ReadU32(size)) return r;
    const int64_t bodyOffset = in.Offset();
    if (!in.ReadBody(size, body)) return r;
    if (isFmt) {
      r.FmtBody = body;
      const TScanNext next = OnFmt(r.FmtBody);
      if (next == TScanNext::kStop) return r;
      state = next == TScanNext::kFact ? TState::kFact : TState::kData;
    } else if (isFact) {
      r.FactFound = true;
      r.FactBodyOffset = bodyOffset;
      r.FactSize = size;
      r.FactSamples = body.size() >= 4 ? le::U32(body.data()) : 0;
      state = TState::kData;
    } else if (isList) {
      r.ListBodies.push_back(body);
    }
    if (!in.ReadId()) return r;
  }
  return r;
}

}  // namespace zelvo
