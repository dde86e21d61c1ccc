#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "CallbackIO.h"
#include "mp4ff.h"

struct AVFormatContext;
struct AVStream;

namespace zelvo::mp4 {

// One MP4 file opened for reading over libavformat's MP4 demuxer (and no other format).
// Only the container's header is parsed; samples are read straight from the offsets of the
// sample table, so any sample can be read in any order.
class TMp4File {
 public:
  // nullptr when the stream is not an MP4 file the demuxer can read.
  static std::unique_ptr<TMp4File> Open(const mp4ff_callback_t& Callbacks);
  ~TMp4File();
  TMp4File(const TMp4File&) = delete;
  TMp4File& operator=(const TMp4File&) = delete;

  int32_t TrackCount() const;
  // The AudioSpecificConfig of an AAC track; false for any other track.
  bool DecoderConfig(int32_t Track, const uint8_t*& Data, uint32_t& Size) const;
  uint32_t SampleRate(int32_t Track) const;
  uint32_t ChannelCount(int32_t Track) const;
  int32_t SampleCount(int32_t Track) const;
  uint32_t AverageBitrate(int32_t Track) const;
  // Allocates the sample's bytes with malloc; nullptr when it cannot be read.
  unsigned char* ReadSample(int32_t Track, int32_t Sample, uint32_t& Bytes);
  // The value of a metadata key of the file ("" when absent).
  std::string Metadata(const char* Key) const;

 private:
  TMp4File() = default;
  AVStream* Track(int32_t Index) const;

  std::unique_ptr<TCallbackIO> FIO;
  AVFormatContext* FFormat = nullptr;
};

}  // namespace zelvo::mp4
