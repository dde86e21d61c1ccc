#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "Streams.h"

namespace zelvo {

// Four bytes match a chunk identifier when each equals the expected byte or differs from it
// by exactly $20 either way, so "FMT " and "riff" are accepted.
bool SameChunkId(const uint8_t* Bytes, const char* Id);

// What the header walk expects after the fmt chunk.
enum class TScanNext { kFact, kData, kStop };

// What the header walk found. Offsets are stream positions.
struct TWaveScanResult {
  bool DataFound = false;
  std::vector<uint8_t> FmtBody;
  bool FactFound = false;
  int64_t FactBodyOffset = -1;
  uint32_t FactSize = 0;
  uint32_t FactSamples = 0;
  int64_t DataSizeOffset = -1;
  uint32_t DataSize = 0;
  int64_t DataOffset = -1;  // the first byte of the data chunk's body
  std::vector<std::vector<uint8_t>> ListBodies;  // "LIST" chunks met on the way
};

// Walks a RIFF/WAVE header from the stream's current position to the start of the data
// chunk: "RIFF" and "WAVE" are searched byte by byte within the first kRiffSearch bytes, then
// the chunks are walked by their sizes: "fmt ", (when OnFmt asks for it) "fact" and "data";
// other chunks are passed over without being read, so what they hold (tag text that spells
// "data", a large picture) never matters. A zero byte where an identifier should start is
// taken as the pad byte of an odd-sized chunk. The walk ends at the end of the stream, or
// when the data would start more than Limit bytes after where the walk began.
// OnFmt sees the fmt body as stored and says what comes next (kStop ends the walk).
// LIST bodies are kept up to kListKeep bytes each (the rest is not read).
inline constexpr uint32_t kRiffSearch = 65536;
inline constexpr uint32_t kListKeep = 1u << 20;
inline constexpr int64_t kNoScanLimit = INT64_MAX;
TWaveScanResult ScanWaveHeader(TStream& Stream, int64_t Limit,
                               const std::function<TScanNext(const std::vector<uint8_t>&)>& OnFmt);

}  // namespace zelvo
