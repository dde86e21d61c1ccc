#include "Mp4File.h"

#include <cmath>
#include <cstdlib>

#include "ByteView.h"
#include "Fragment.h"

namespace zelvo::mp4 {

namespace {
// An AAC frame of 48 channels is under 40 KiB; a sample table entry far beyond that is
// damage, not audio, and is not allocated.
constexpr uint32_t kLargestSample = 1 << 20;

// More tracks than any real file has are left out: each costs memory far beyond its bytes.
constexpr size_t kMostTracks = 1024;

// trex: a track's defaults for its fragments.
struct TTrackDefaults {
  uint32_t Id;
  uint32_t SampleDuration;
  uint32_t SampleSize;
};

void ReadTrackDefaults(TSource& Source, const TBox& Trex, std::vector<TTrackDefaults>& Defaults) {
  uint8_t bytes[24];
  if (Trex.End == kUnknownEnd || Trex.PayloadSize() < sizeof bytes || !Source.ReadAt(Trex.PayloadStart, bytes, sizeof bytes))
    return;
  Defaults.push_back({BigEndian32(bytes + 4), BigEndian32(bytes + 12), BigEndian32(bytes + 16)});
}

// meta is a full box in MP4 files and a plain one in QuickTime's: its first child's type,
// where MP4's version and flags would be, tells them apart.
void ReadMeta(TSource& Source, const TBox& Meta, TMetadata& Metadata) {
  uint8_t head[8];
  uint64_t skip = 4;
  if (Meta.End != kUnknownEnd && Meta.PayloadSize() >= sizeof head && Source.ReadAt(Meta.PayloadStart, head, sizeof head) &&
      BigEndian32(head + 4) == FourCC("hdlr"))
    skip = 0;
  ForEachChild(Source, Meta, skip, [&](const TBox& box) {
    if (box.Type == FourCC("ilst")) ReadItemList(Source, box, Metadata);
    return true;
  });
}
// Bits per second of Bytes over Duration units of 1/Timescale s, 0 when it does not fit.
uint32_t Bitrate(uint64_t Bytes, uint64_t Duration, uint32_t Timescale, bool Rounded) {
  const long double bps = static_cast<long double>(Bytes) * 8 * Timescale / Duration;
  const long double value = Rounded ? std::floor(bps + 0.5L) : std::floor(bps);
  return value > 0 && value < UINT32_MAX ? static_cast<uint32_t>(value) : 0;
}

}  // namespace

std::unique_ptr<TMp4File> TMp4File::Open(const mp4ff_callback_t& Callbacks) {
  std::unique_ptr<TMp4File> file(new TMp4File(Callbacks));
  if (!file->FSource.Usable()) return nullptr;
  TSource& source = file->FSource;
  // Whether the file holds the box's last byte.
  const auto whole = [&](const TBox& box) {
    uint8_t last = 0;
    return box.End == kUnknownEnd || source.ReadAt(box.End - 1, &last, 1);
  };
  bool movie = false;
  bool movieWhole = true;
  bool fragmentsCut = false;
  uint64_t walked = 0;  // where the boxes read so far end
  ForEachBox(source, 0, kUnknownEnd, true, [&](const TBox& box) {
    walked = box.End;
    if (box.Type == FourCC("moov") && !movie) {
      movie = true;
      file->FFragmented = file->ReadMovie(box);
      // A movie box cut short by the end of the file leaves tables out: not a file to read.
      movieWhole = whole(box);
      return file->FFragmented && movieWhole;
    }
    if (box.Type == FourCC("moof") && movie) {
      ReadFragment(source, box, file->FTracksById);
      fragmentsCut = fragmentsCut || !whole(box);
    }
    return true;
  });
  if (!movie || !movieWhole) return nullptr;
  if (file->FFragmented) {
    // Bytes after the last box that make no box: a fragment cut off in its header.
    uint8_t next = 0;
    fragmentsCut = fragmentsCut || (walked != kUnknownEnd && source.ReadAt(walked, &next, 1));
    if (fragmentsCut)
      for (TTrack& track : file->FTracks) track.Samples.AddMissing();
  }
  return file;
}

bool TMp4File::ReadMovie(const TBox& Moov) {
  bool fragmented = false;
  std::vector<TTrackDefaults> defaults;
  ForEachChild(FSource, Moov, 0, [&](const TBox& box) {
    switch (box.Type) {
      case FourCC("trak"):
        if (FTracks.size() == kMostTracks) break;
        FTracks.emplace_back();
        ReadTrack(FSource, box, FTracks.back());
        break;
      case FourCC("mvex"):
        fragmented = true;
        ForEachChild(FSource, box, 0, [&](const TBox& child) {
          if (child.Type == FourCC("trex")) ReadTrackDefaults(FSource, child, defaults);
          return true;
        });
        break;
      case FourCC("udta"):
        ForEachChild(FSource, box, 0, [&](const TBox& child) {
          if (child.Type == FourCC("meta")) ReadMeta(FSource, child, FMetadata);
          return true;
        });
        break;
      case FourCC("meta"): ReadMeta(FSource, box, FMetadata); break;
      default: break;
    }
    return true;
  });
  for (TTrack& track : FTracks) FTracksById.emplace(track.Id, &track);
  for (const TTrackDefaults& d : defaults) {
    const auto track = FTracksById.find(d.Id);
    if (track == FTracksById.end()) continue;
    track->second->FragmentSampleDuration = d.SampleDuration;
    track->second->FragmentSampleSize = d.SampleSize;
  }
  return fragmented;
}

const TTrack* TMp4File::Track(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FTracks.size()) return nullptr;
  return &FTracks[static_cast<size_t>(Index)];
}

bool TMp4File::DecoderConfig(int32_t Index, const uint8_t*& Data, uint32_t& Size) const {
  const TTrack* track = Track(Index);
  if (track == nullptr || !track->Description.Aac || track->Description.Config.empty()) return false;
  Data = track->Description.Config.data();
  Size = static_cast<uint32_t>(track->Description.Config.size());
  return true;
}

bool TMp4File::AlacConfig(int32_t Index, const uint8_t*& Data, uint32_t& Size) const {
  const TTrack* track = Track(Index);
  if (track == nullptr || !track->Description.Alac || track->Description.AlacConfig.empty()) return false;
  Data = track->Description.AlacConfig.data();
  Size = static_cast<uint32_t>(track->Description.AlacConfig.size());
  return true;
}

uint32_t TMp4File::SampleRate(int32_t Index) const {
  const TTrack* track = Track(Index);
  return track != nullptr ? track->Description.SampleRate : 0;
}

uint32_t TMp4File::ChannelCount(int32_t Index) const {
  const TTrack* track = Track(Index);
  return track != nullptr ? track->Description.Channels : 0;
}

int32_t TMp4File::SampleCount(int32_t Index) const {
  const TTrack* track = Track(Index);
  return track != nullptr ? track->Samples.Count() : 0;
}

uint32_t TMp4File::AverageBitrate(int32_t Index) const {
  const TTrack* track = Track(Index);
  if (track == nullptr) return 0;
  // The bytes of the samples over the track's duration, when it has one: the figure of what
  // the file really holds (a fragmented movie's to the nearest bit per second, as its
  // fragments add up). Without a duration, the decoder configuration's figure.
  const uint64_t duration = track->Duration + track->FragmentDuration;
  if (duration != 0 && track->Timescale != 0)
    return Bitrate(track->Samples.TotalBytes(), duration, track->Timescale, FFragmented);
  return track->Description.AverageBitrate;
}

unsigned char* TMp4File::ReadSample(int32_t Index, int32_t Sample, uint32_t& Bytes) {
  Bytes = 0;
  const TTrack* track = Track(Index);
  uint64_t offset = 0;
  uint32_t size = 0;
  if (track == nullptr || !track->Samples.Locate(Sample, offset, size) || size == 0 || size > kLargestSample)
    return nullptr;
  auto* buffer = static_cast<unsigned char*>(std::malloc(size));
  if (buffer == nullptr) return nullptr;
  if (!FSource.ReadDirect(offset, buffer, size)) {
    std::free(buffer);
    return nullptr;
  }
  Bytes = size;
  return buffer;
}

}  // namespace zelvo::mp4
