#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace zelvo::mp4 {

// Where each sample of a track lies in the file. Samples come in runs: a run of one size
// spread over chunks of the same number of samples is held as its first chunk and its count,
// whatever count it claims; a run of samples of their own sizes holds each sample's offset and
// size. Memory thus follows the bytes of the tables the file holds, never the counts it claims.
class TSampleTable {
 public:
  // The sample sizes of an stsz or stz2 box: one size for all (Constant), or a field of
  // FieldBits bits per sample in Fields.
  struct TSizes {
    uint32_t Constant = 0;
    uint64_t Count = 0;
    unsigned FieldBits = 32;
    std::span<const uint8_t> Fields;
    uint64_t FieldCount() const { return FieldBits == 0 ? 0 : Fields.size() * 8 / FieldBits; }
    uint32_t Size(uint64_t Index) const;
  };
  struct TChunkRun {
    uint32_t FirstChunk;  // 1-based, as the table counts
    uint32_t SamplesPerChunk;
  };

  // The sample table of the track's header (stsz/stz2, stsc, stco/co64).
  void AddChunkedSamples(const TSizes& Sizes, const std::vector<TChunkRun>& Runs,
                         const std::vector<uint64_t>& ChunkOffsets);
  // One run of a movie fragment: Count samples from Offset, each of Size bytes.
  void AddRun(uint64_t Offset, uint64_t Count, uint32_t Size);
  // One run of a movie fragment whose samples have sizes of their own, laid end to end.
  void AddRun(uint64_t Offset, const std::vector<uint32_t>& Sizes);
  // A sample that cannot be read (no bytes): where a fragment was cut off, so that reading
  // the track ends in an error instead of a clean, shorter end.
  void AddMissing() { AddRun(0, 1, 0); }

  // Samples in all, at most INT32_MAX (what the interface can number).
  int32_t Count() const { return static_cast<int32_t>(FCount); }
  uint64_t TotalBytes() const { return FTotalBytes; }
  bool Locate(int32_t Sample, uint64_t& Offset, uint32_t& Size) const;

 private:
  struct TRun {
    uint64_t FirstSample;
    uint64_t Count;
    bool OwnSizes;             // sizes and offsets per sample, from Index in FOffsets/FSizes
    uint32_t Size;             // otherwise every sample's size,
    uint64_t SamplesPerChunk;  // in chunks of this many samples,
    uint64_t Index;            // the first of them at FChunkOffsets[Index]
  };
  uint64_t Room() const { return static_cast<uint64_t>(INT32_MAX) - FCount; }
  void Append(const TRun& Run);

  std::vector<TRun> FRuns;
  std::vector<uint64_t> FChunkOffsets;
  std::vector<uint64_t> FOffsets;
  std::vector<uint32_t> FSizes;
  uint64_t FCount = 0;
  uint64_t FTotalBytes = 0;
};

}  // namespace zelvo::mp4
