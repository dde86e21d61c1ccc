#include "RiffScan.h"

#include <algorithm>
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

// Where "WAVE" ends in the first bytes of the stream (counted from Start), or -1: "RIFF" first
// (any byte may come before it), its size, then "WAVE" (any bytes may come before that too).
int64_t FindWaveForm(TStream& Stream, int64_t Start) {
  std::vector<uint8_t> head(kRiffSearch);
  Stream.Seek(Start, TSeekOrigin::soBeginning);
  head.resize(static_cast<size_t>(std::max<int64_t>(0, Stream.Read(head.data(), kRiffSearch))));
  size_t i = 0;
  while (i + 4 <= head.size() && !SameChunkId(head.data() + i, "RIFF")) ++i;
  i += 8;
  while (i + 4 <= head.size() && !SameChunkId(head.data() + i, "WAVE")) ++i;
  if (i + 4 > head.size()) return -1;
  return static_cast<int64_t>(i) + 4;
}

bool ReadExactly(TStream& Stream, int64_t At, void* Buffer, int64_t Count) {
  Stream.Seek(At, TSeekOrigin::soBeginning);
  return Stream.Read(Buffer, Count) == Count;
}

enum class TState { kFmt, kFact, kData };

}  // namespace

TWaveScanResult ScanWaveHeader(TStream& Stream, int64_t Limit,
                               const std::function<TScanNext(const std::vector<uint8_t>&)>& OnFmt) {
  TWaveScanResult r;
  const int64_t start = Stream.Position();
  const int64_t end = Stream.Size();
  const int64_t afterWave = FindWaveForm(Stream, start);
  if (afterWave < 0) return r;
  int64_t at = start + afterWave;
  TState state = TState::kFmt;
  std::vector<uint8_t> body;
  while (at + 8 <= end && at - start <= Limit) {
    uint8_t head[8];
    if (!ReadExactly(Stream, at, head, 8)) return r;
    // A chunk identifier never starts with a zero byte: that is the pad after an odd chunk.
    if (head[0] == 0) {
      ++at;
      continue;
    }
    const uint32_t size = le::U32(head + 4);
    const int64_t bodyOffset = at + 8;
    if (state == TState::kData && SameChunkId(head, "data")) {
      if (bodyOffset - start > Limit) return r;
      r.DataSizeOffset = at + 4;
      r.DataSize = size;
      r.DataOffset = bodyOffset;
      r.DataFound = true;
      Stream.Seek(bodyOffset, TSeekOrigin::soBeginning);
      return r;
    }
    const bool isFmt = state == TState::kFmt && SameChunkId(head, "fmt ");
    const bool isFact = state == TState::kFact && SameChunkId(head, "fact");
    const bool isList = SameChunkId(head, "LIST");
    // A body that runs past the end of the stream ends the walk: nothing can follow it.
    if (bodyOffset + size > end) return r;
    if (isFmt || isFact || isList) {
      body.resize(isList ? std::min(size, kListKeep) : size);
      if (!ReadExactly(Stream, bodyOffset, body.data(), static_cast<int64_t>(body.size()))) return r;
    }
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
    at = bodyOffset + size;
  }
  return r;
}

}  // namespace zelvo
