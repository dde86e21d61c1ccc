#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "ItemList.h"
#include "Source.h"
#include "Track.h"
#include "mp4ff.h"

namespace zelvo::mp4 {

// One MP4 file opened for reading: the movie box (wherever it lies), the fragments that
// follow it when the movie is fragmented, and nothing else. Samples are read straight from
// their offsets, so any sample can be read in any order.
class TMp4File {
 public:
  // nullptr when the stream holds no movie box.
  static std::unique_ptr<TMp4File> Open(const mp4ff_callback_t& Callbacks);
  TMp4File(const TMp4File&) = delete;
  TMp4File& operator=(const TMp4File&) = delete;

  int32_t TrackCount() const { return static_cast<int32_t>(FTracks.size()); }
  // The AAC decoder configuration of an AAC track; false for any other track.
  bool DecoderConfig(int32_t Track, const uint8_t*& Data, uint32_t& Size) const;
  // The configuration box of an Apple Lossless track; false for any other track.
  bool AlacConfig(int32_t Track, const uint8_t*& Data, uint32_t& Size) const;
  uint32_t SampleRate(int32_t Track) const;
  uint32_t ChannelCount(int32_t Track) const;
  int32_t SampleCount(int32_t Track) const;
  uint32_t AverageBitrate(int32_t Track) const;
  // Allocates the sample's bytes with malloc; nullptr when it cannot be read.
  unsigned char* ReadSample(int32_t Track, int32_t Sample, uint32_t& Bytes);
  const TMetadata& Metadata() const { return FMetadata; }

 private:
  explicit TMp4File(const mp4ff_callback_t& Callbacks) : FSource(Callbacks) {}
  const TTrack* Track(int32_t Index) const;
  // Reads the movie box; true when its fragments follow (mvex).
  bool ReadMovie(const TBox& Moov);

  TSource FSource;
  std::vector<TTrack> FTracks;  // not resized after the movie box: FTracksById points into it
  TTracksById FTracksById;
  TMetadata FMetadata;
  bool FFragmented = false;
};

}  // namespace zelvo::mp4
