/*
 * Reads one trak box into a TTrack. ReadTrack walks tkhd, then the mdhd and hdlr of mdia, then the
 * stbl inside minf, where ReadSampleTable fills a TTables from the size, chunk-run and
 * chunk-offset boxes and records where stsd lies. The description and the sample table are built
 * only after the walk, so the handler's sound flag and all three tables are known whatever order
 * the boxes come in. Each table is cut to the bytes its box holds.
 */
#include "Track.h"

#include <vector>

#include "ByteView.h"

namespace zelvo::mp4 {

namespace {

// One table of a track beyond this (16 million samples or chunks, days of sound) is refused.
constexpr uint64_t kLargestTable = 64 << 20;

// The tables of an stbl box as read from the file.
struct TTables {
  bool HasSizes = false;
  TSampleTable::TSizes Sizes;
  // Owns the bytes that Sizes.Fields views, so Sizes must only be used while this vector lives and
  // stays unchanged.
  std::vector<uint8_t> SizeFields;
  std::vector<TSampleTable::TChunkRun> Runs;
  std::vector<uint64_t> ChunkOffsets;
  bool HasDescription = false;
  // Kept as a box and read after the walk, once the handler has said whether the track is sound.
  TBox Stsd;
};

// A full box's payload, whole; false when the file does not hold it.
bool ReadPayload(TSource& Source, const TBox& Box, std::vector<uint8_t>& Bytes) {
  return Box.End != kUnknownEnd && Source.ReadBlock(Box.PayloadStart, Box.PayloadSize(), kLargestTable, Bytes);
}

// stsz: one size for all samples, or a table of 32-bit sizes (read only then).
void ReadSizes(TSource& Source, const TBox& Box, TTables& Tables) {
  uint8_t head[12];
  if (Box.End == kUnknownEnd || Box.PayloadSize() < sizeof head || !Source.ReadAt(Box.PayloadStart, head, sizeof head))
    return;
  // Reset so that a compact size box read earlier leaves no field width behind; a later size box
  // replaces an earlier one.
  Tables.Sizes = {};
  Tables.Sizes.Constant = BigEndian32(head + 4);
  Tables.Sizes.Count = BigEndian32(head + 8);
  Tables.HasSizes = true;
  if (Tables.Sizes.Constant != 0) return;
  // The table follows version and flags, size and count; a count that claims more than the box
  // holds is cut to the sizes actually present.
  const uint64_t bytes = std::min<uint64_t>(Box.PayloadSize() - sizeof head, Tables.Sizes.Count * 4);
  if (!Source.ReadBlock(Box.PayloadStart + sizeof head, bytes, kLargestTable, Tables.SizeFields)) Tables.HasSizes = false;
  Tables.Sizes.FieldBits = 32;
  Tables.Sizes.Fields = Tables.SizeFields;
}

// stz2: sizes in fields of 4, 8 or 16 bits.
void ReadCompactSizes(TSource& Source, const TBox& Box, TTables& Tables) {
  uint8_t head[12];
  if (Box.End == kUnknownEnd || Box.PayloadSize() < sizeof head || !Source.ReadAt(Box.PayloadStart, head, sizeof head))
    return;
  const unsigned bits = head[7];
  if (bits != 4 && bits != 8 && bits != 16) return;
  Tables.Sizes = {};
  Tables.Sizes.Count = BigEndian32(head + 8);
  Tables.Sizes.FieldBits = bits;
  // Fields are packed, so 5 samples of 4 bits take (20 + 7) / 8 = 3 bytes.
  const uint64_t bytes = std::min<uint64_t>(Box.PayloadSize() - sizeof head, (Tables.Sizes.Count * bits + 7) / 8);
  Tables.HasSizes = Source.ReadBlock(Box.PayloadStart + sizeof head, bytes, kLargestTable, Tables.SizeFields);
  Tables.Sizes.Fields = Tables.SizeFields;
}

// stsc: runs of chunks with the same number of samples; entries past the box are not there.
void ReadChunkRuns(TSource& Source, const TBox& Box, TTables& Tables) {
  std::vector<uint8_t> bytes;
  if (!ReadPayload(Source, Box, bytes) || bytes.size() < 8) return;
  // Each entry is 12 bytes: first chunk, samples per chunk, and a description index that is not
  // kept. The count is cut to the whole entries in the payload.
  const uint64_t count = std::min<uint64_t>(BigEndian32(bytes.data() + 4), (bytes.size() - 8) / 12);
  Tables.Runs.clear();
  Tables.Runs.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes.data() + 8 + i * 12;
    Tables.Runs.push_back({BigEndian32(entry), BigEndian32(entry + 4)});
  }
}

// stco (32-bit) or co64 (64-bit) chunk offsets.
void ReadChunkOffsets(TSource& Source, const TBox& Box, unsigned Width, TTables& Tables) {
  std::vector<uint8_t> bytes;
  if (!ReadPayload(Source, Box, bytes) || bytes.size() < 8) return;
  // After the 8-byte head of version, flags and count, an entry count that runs past the box is
  // cut to the whole entries of Width bytes that are present.
  const uint64_t count = std::min<uint64_t>(BigEndian32(bytes.data() + 4), (bytes.size() - 8) / Width);
  Tables.ChunkOffsets.clear();
  Tables.ChunkOffsets.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes.data() + 8 + i * Width;
    Tables.ChunkOffsets.push_back(Width == 8 ? BigEndian64(entry) : BigEndian32(entry));
  }
}

void ReadSampleTable(TSource& Source, const TBox& Stbl, TTables& Tables) {
  ForEachChild(Source, Stbl, 0, [&](const TBox& box) {
    switch (box.Type) {
      case FourCC("stsd"):
        Tables.Stsd = box;
        Tables.HasDescription = true;
        break;
      case FourCC("stsz"): ReadSizes(Source, box, Tables); break;
      case FourCC("stz2"): ReadCompactSizes(Source, box, Tables); break;
      case FourCC("stsc"): ReadChunkRuns(Source, box, Tables); break;
      case FourCC("stco"): ReadChunkOffsets(Source, box, 4, Tables); break;
      case FourCC("co64"): ReadChunkOffsets(Source, box, 8, Tables); break;
      default: break;
    }
    return true;
  });
}

void ReadTrackHeader(TSource& Source, const TBox& Box, TTrack& Track) {
  uint8_t head[24];
  if (Box.End == kUnknownEnd || Box.PayloadSize() < 24 || !Source.ReadAt(Box.PayloadStart, head, sizeof head)) return;
  // Version 1 has 64-bit times before the id.
  Track.Id = BigEndian32(head[0] == 1 ? head + 20 : head + 12);
}

void ReadMediaHeader(TSource& Source, const TBox& Box, TTrack& Track) {
  uint8_t head[32];
  // Version 0 needs 20 bytes: time scale at 12 and a 32-bit duration at 16. Version 1 needs 32:
  // time scale at 20 and a 64-bit duration at 24.
  const uint64_t size = std::min<uint64_t>(Box.End == kUnknownEnd ? 0 : Box.PayloadSize(), sizeof head);
  if (size < 20 || !Source.ReadAt(Box.PayloadStart, head, size)) return;
  if (head[0] == 1) {
    if (size < 32) return;
    Track.Timescale = BigEndian32(head + 20);
    Track.Duration = BigEndian64(head + 24);
  } else {
    Track.Timescale = BigEndian32(head + 12);
    Track.Duration = BigEndian32(head + 16);
  }
}

bool SoundHandler(TSource& Source, const TBox& Box) {
  uint8_t head[12];
  return Box.End != kUnknownEnd && Box.PayloadSize() >= sizeof head &&
         Source.ReadAt(Box.PayloadStart, head, sizeof head) && BigEndian32(head + 8) == FourCC("soun");
}

}  // namespace

void ReadTrack(TSource& Source, const TBox& Trak, TTrack& Track) {
  TTables tables;
  bool sound = false;
  ForEachChild(Source, Trak, 0, [&](const TBox& box) {
    if (box.Type == FourCC("tkhd")) ReadTrackHeader(Source, box, Track);
    if (box.Type != FourCC("mdia")) return true;
    ForEachChild(Source, box, 0, [&](const TBox& media) {
      if (media.Type == FourCC("mdhd")) ReadMediaHeader(Source, media, Track);
      // The last hdlr read decides the flag, and an unreadable one counts as not sound.
      if (media.Type == FourCC("hdlr")) sound = SoundHandler(Source, media);
      if (media.Type != FourCC("minf")) return true;
      ForEachChild(Source, media, 0, [&](const TBox& info) {
        if (info.Type == FourCC("stbl")) ReadSampleTable(Source, info, tables);
        return true;
      });
      return true;
    });
    return true;
  });
  if (tables.HasDescription) ReadSampleDescription(Source, tables.Stsd, sound, Track.Description);
  // Samples are added only when a size box was read; if the runs or the chunk offsets are missing,
  // no samples result.
  if (tables.HasSizes) Track.Samples.AddChunkedSamples(tables.Sizes, tables.Runs, tables.ChunkOffsets);
}

}  // namespace zelvo::mp4
