/*
 * Adds a moof's track fragments to the sample tables of their tracks. ReadFragment walks each
 * traf: its tfhd goes through ReadFragmentHeader to pick the track, the data base and the default
 * size and duration. Each trun after it goes through ReadRun, which adds samples and returns where
 * its data ends. That end becomes the next run's offset and the implicit base of the next traf; a
 * trun without a valid tfhd before it is skipped.
 */
#include "Fragment.h"

#include <bit>

#include "ByteView.h"

namespace zelvo::mp4 {

namespace {

// A trun's table beyond this (millions of samples in one fragment) is refused.
constexpr uint64_t kLargestRun = 64 << 20;

// tfhd flags
constexpr uint32_t kBaseDataOffset = 0x000001;
constexpr uint32_t kDescriptionIndex = 0x000002;
constexpr uint32_t kDefaultDuration = 0x000008;
constexpr uint32_t kDefaultSize = 0x000010;
constexpr uint32_t kDefaultFlags = 0x000020;
constexpr uint32_t kBaseIsMoof = 0x020000;
// trun flags
constexpr uint32_t kDataOffset = 0x000001;
constexpr uint32_t kFirstSampleFlags = 0x000004;
constexpr uint32_t kSampleDuration = 0x000100;
constexpr uint32_t kSampleSize = 0x000200;
constexpr uint32_t kSampleFlags = 0x000400;
constexpr uint32_t kSampleTimeOffset = 0x000800;

// What a tfhd leaves for the truns after it; Track stays null until a tfhd names a known track.
struct TFragmentDefaults {
  TTrack* Track = nullptr;
  uint64_t Base = 0;
  uint32_t SampleSize = 0;
  uint32_t SampleDuration = 0;
};

bool ReadFragmentHeader(TSource& Source, const TBox& Box, const TTracksById& Tracks, uint64_t MoofStart,
                        uint64_t ImplicitBase, TFragmentDefaults& Defaults) {
  uint8_t bytes[40];
  // Every optional tfhd field fits in 40 bytes; a box running to an unknown end reads as size 0
  // and is refused.
  const uint64_t size = std::min<uint64_t>(Box.End == kUnknownEnd ? 0 : Box.PayloadSize(), sizeof bytes);
  if (size < 8 || !Source.ReadAt(Box.PayloadStart, bytes, size)) return false;
  TByteView view{std::span<const uint8_t>(bytes, size)};
  // The top byte is the version, masked off so only the flags remain.
  const uint32_t flags = view.U32() & 0x00FFFFFF;
  const uint32_t id = view.U32();
  const auto track = Tracks.find(id);
  if (track == Tracks.end()) return false;
  Defaults.Track = track->second;
  // The data's base: given, the moof's start, or where the previous track fragment's data ended.
  Defaults.Base = flags & kBaseDataOffset ? view.U64() : flags & kBaseIsMoof ? MoofStart : ImplicitBase;
  if (flags & kDescriptionIndex) view.Skip(4);
  // Without a value in the tfhd, the trex default stored on the track applies.
  Defaults.SampleDuration = flags & kDefaultDuration ? view.U32() : Defaults.Track->FragmentSampleDuration;
  Defaults.SampleSize = flags & kDefaultSize ? view.U32() : Defaults.Track->FragmentSampleSize;
  if (flags & kDefaultFlags) view.Skip(4);
  // An overrun means a flag named a field the box lacks, so the header is not used.
  return !view.Overrun();
}

// Adds a trun's samples; the offset just past its data, where the next run starts when it
// gives no offset of its own.
uint64_t ReadRun(TSource& Source, const TBox& Box, const TFragmentDefaults& Defaults, uint64_t Next) {
  std::vector<uint8_t> bytes;
  if (Box.End == kUnknownEnd || !Source.ReadBlock(Box.PayloadStart, Box.PayloadSize(), kLargestRun, bytes)) return Next;
  TByteView view{std::span<const uint8_t>(bytes)};
  const uint32_t flags = view.U32() & 0x00FFFFFF;
  const uint64_t count = view.U32();
  uint64_t offset = Next;
  // The offset is signed 32-bit from the base: base 1000 with field 0xFFFFFFF0 gives 984.
  if (flags & kDataOffset) offset = Defaults.Base + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(view.U32())));
  if (flags & kFirstSampleFlags) view.Skip(4);
  if (view.Overrun()) return Next;
  const uint32_t fields = flags & (kSampleDuration | kSampleSize | kSampleFlags | kSampleTimeOffset);
  // Each per-sample field is 4 bytes: duration and size flags give an 8-byte entry.
  const size_t entry = 4 * static_cast<size_t>(std::popcount(fields));
  TTrack& track = *Defaults.Track;
  // As many samples as the run has entries for, or claims when it has none.
  const uint64_t present = entry == 0 ? count : std::min<uint64_t>(count, view.Left() / entry);
  if (!(flags & kSampleDuration)) track.FragmentDuration += present * Defaults.SampleDuration;
  std::vector<uint32_t> sizes;
  if (flags & (kSampleDuration | kSampleSize)) {
    if (flags & kSampleSize) sizes.reserve(present);
    for (uint64_t i = 0; i < present; ++i) {
      // Duration precedes size within an entry, so this read order matches the layout.
      TByteView record{view.Bytes(entry)};
      if (flags & kSampleDuration) track.FragmentDuration += record.U32();
      if (flags & kSampleSize) sizes.push_back(record.U32());
    }
  }
  if (!(flags & kSampleSize)) {
    track.Samples.AddRun(offset, present, Defaults.SampleSize);
    // Offset 5000 with 10 samples of 200 bytes returns 7000.
    return offset + present * Defaults.SampleSize;
  }
  uint64_t total = 0;
  for (const uint32_t size : sizes) total += size;
  track.Samples.AddRun(offset, sizes);
  return offset + total;
}

}  // namespace

void ReadFragment(TSource& Source, const TBox& Moof, const TTracksById& Tracks) {
  // The first traf without a base of its own takes its data from the moof's start.
  uint64_t implicitBase = Moof.Start;
  ForEachChild(Source, Moof, 0, [&](const TBox& traf) {
    if (traf.Type != FourCC("traf")) return true;
    TFragmentDefaults defaults;
    bool known = false;
    uint64_t next = 0;
    ForEachChild(Source, traf, 0, [&](const TBox& box) {
      if (box.Type == FourCC("tfhd")) {
        known = ReadFragmentHeader(Source, box, Tracks, Moof.Start, implicitBase, defaults);
        // A first trun without a data offset starts at the base.
        next = defaults.Base;
      } else if (box.Type == FourCC("trun") && known) {
        next = ReadRun(Source, box, defaults, next);
        // Set after each run, so a later traf without a base continues where this data ended.
        implicitBase = next;
      }
      return true;
    });
    return true;
  });
}

}  // namespace zelvo::mp4
