/*
 * Builds a track's sample table as runs. AddChunkedSamples turns the movie's size, chunk-run and
 * chunk-offset tables into runs, and each AddRun appends one fragment run after them. Every path
 * ends in Append, and Room caps the total at INT32_MAX. Locate finds a sample's run by binary
 * search and derives the sample's offset and size from that run.
 */
#include "SampleTable.h"

#include <algorithm>

#include "ByteView.h"

namespace zelvo::mp4 {

uint32_t TSampleTable::TSizes::Size(uint64_t Index) const {
  if (Constant != 0) return Constant;
  switch (FieldBits) {
    case 32: return BigEndian32(&Fields[Index * 4]);
    case 16: return static_cast<uint32_t>(Fields[Index * 2]) << 8 | Fields[Index * 2 + 1];
    case 8: return Fields[Index];
    // Four-bit fields hold two samples to a byte, with the even index in the high nibble, so index
    // 3 is the low nibble of Fields[1].
    default: return (Index % 2 == 0 ? Fields[Index / 2] >> 4 : Fields[Index / 2]) & 0x0F;
  }
}

void TSampleTable::Append(const TRun& Run) {
  // Dropping empty runs keeps each run's FirstSample distinct and increasing, which the binary
  // search in Locate relies on.
  if (Run.Count == 0) return;
  FRuns.push_back(Run);
  FCount += Run.Count;
}

void TSampleTable::AddChunkedSamples(const TSizes& Sizes, const std::vector<TChunkRun>& Runs,
                                     const std::vector<uint64_t>& ChunkOffsets) {
  // A table of sizes holds no more samples than it has fields for.
  uint64_t wanted = Sizes.Constant != 0 ? Sizes.Count : std::min(Sizes.Count, Sizes.FieldCount());
  wanted = std::min(wanted, Room());
  const uint64_t chunks = ChunkOffsets.size();
  uint64_t placed = 0;
  for (size_t r = 0; r < Runs.size() && placed < wanted; ++r) {
    const uint64_t first = Runs[r].FirstChunk;
    // Runs follow each other; one that does not is damage, and ends the table.
    if (first == 0 || first > chunks || Runs[r].SamplesPerChunk == 0) break;
    if (r + 1 < Runs.size() && Runs[r + 1].FirstChunk <= first) break;
    // This run covers chunks up to the one before the next run's first chunk, and never goes past
    // the offsets the file holds.
    const uint64_t last = r + 1 < Runs.size() ? std::min<uint64_t>(Runs[r + 1].FirstChunk - 1, chunks) : chunks;
    const uint64_t perChunk = Runs[r].SamplesPerChunk;
    if (Sizes.Constant != 0) {
      // Only the chunks the samples fill are copied: 10 samples at 4 per chunk take 3 chunk
      // offsets.
      const uint64_t count = std::min((last - first + 1) * perChunk, wanted - placed);
      const uint64_t chunkIndex = FChunkOffsets.size();
      FChunkOffsets.insert(FChunkOffsets.end(), ChunkOffsets.begin() + static_cast<ptrdiff_t>(first - 1),
                           ChunkOffsets.begin() + static_cast<ptrdiff_t>(first - 1 + (count + perChunk - 1) / perChunk));
      Append({FCount, count, false, Sizes.Constant, perChunk, chunkIndex});
      FTotalBytes += count * Sizes.Constant;
      placed += count;
      continue;
    }
    const uint64_t index = FOffsets.size();
    uint64_t count = 0;
    for (uint64_t chunk = first; chunk <= last && placed < wanted; ++chunk) {
      // Within a chunk the samples lie end to end, so each offset is the chunk's offset plus the
      // sizes of the samples before it.
      uint64_t offset = ChunkOffsets[chunk - 1];
      for (uint64_t k = 0; k < perChunk && placed < wanted; ++k, ++placed, ++count) {
        const uint32_t size = Sizes.Size(placed);
        FOffsets.push_back(offset);
        FSizes.push_back(size);
        offset += size;
        FTotalBytes += size;
      }
    }
    Append({FCount, count, true, 0, 0, index});
  }
}

void TSampleTable::AddRun(uint64_t Offset, uint64_t Count, uint32_t Size) {
  Count = std::min(Count, Room());
  if (Count == 0) return;
  FChunkOffsets.push_back(Offset);
  // The whole fragment run is one chunk of Count samples, so Locate places sample k at Offset + k
  // × Size.
  Append({FCount, Count, false, Size, Count, FChunkOffsets.size() - 1});
  FTotalBytes += Count * Size;
}

void TSampleTable::AddRun(uint64_t Offset, const std::vector<uint32_t>& Sizes) {
  const uint64_t count = std::min<uint64_t>(Sizes.size(), Room());
  const uint64_t index = FOffsets.size();
  for (uint64_t i = 0; i < count; ++i) {
    FOffsets.push_back(Offset);
    FSizes.push_back(Sizes[i]);
    Offset += Sizes[i];
    FTotalBytes += Sizes[i];
  }
  Append({FCount, count, true, 0, 0, index});
}

bool TSampleTable::Locate(int32_t Sample, uint64_t& Offset, uint32_t& Size) const {
  // A sample in range always has a run starting at or before it, because the first run starts at
  // sample 0, so next - 1 below is valid.
  if (Sample < 0 || static_cast<uint64_t>(Sample) >= FCount) return false;
  const uint64_t sample = static_cast<uint64_t>(Sample);
  // The last run that starts at or before the sample.
  const auto next = std::upper_bound(FRuns.begin(), FRuns.end(), sample,
                                     [](uint64_t s, const TRun& run) { return s < run.FirstSample; });
  const TRun& run = *(next - 1);
  const uint64_t k = sample - run.FirstSample;
  if (run.OwnSizes) {
    Offset = FOffsets[run.Index + k];
    Size = FSizes[run.Index + k];
  } else {
    // With runs starting at 0, 10 and 25, sample 12 is k = 2 of the second run; at 4 per chunk and
    // 100 bytes a sample, it lies in that run's first chunk, 200 bytes in.
    Offset = FChunkOffsets[run.Index + k / run.SamplesPerChunk] + (k % run.SamplesPerChunk) * run.Size;
    Size = run.Size;
  }
  return true;
}

}  // namespace zelvo::mp4
