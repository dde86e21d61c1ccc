#pragma once
// An MP3 stream decoded by libmpg123: interleaved 16-bit PCM at the stream's own rate and
// channel count, gapless (LAME's delay and padding trimmed), the exact length from a scan
// of the frames (never an estimate), sample-exact seeking, the stream's bitrate and its ID3
// texts. The library must be loaded (mpg123::Mpg123Loaded).
#include <cstdint>
#include <memory>
#include <string>

#include "Mpg123Binding.h"
#include "ReadAhead.h"
#include "SplicedStream.h"

namespace zelvo {

class TStream;

struct TMp3Texts {
  std::u16string Artist, Title, Album, Genre, Copyright;
  std::string Track, Year;
};

class TMpg123Reader {
 public:
  TMpg123Reader() = default;
  ~TMpg123Reader();
  TMpg123Reader(const TMpg123Reader&) = delete;
  TMpg123Reader& operator=(const TMpg123Reader&) = delete;

  // False when the stream holds no MPEG audio libmpg123 can decode. The stream must stay
  // open, and is used by no one else, until Close.
  bool Open(TStream& Stream);
  void Close();
  bool IsOpen() const { return FHandle != nullptr; }

  uint32_t Channels() const { return FChannels; }
  uint32_t SampleRate() const { return FRate; }
  // Frames (per channel) from the start to the decoder's end.
  int64_t TotalFrames() const { return FTotalFrames; }
  // Whether the frames end well before the length the encoder's Info/Xing header states
  // (a cut file). Files without LAME's header have only an estimate and are never short.
  bool ShortOfStatedLength() const;
  // Bits per second: the frames' own rate for CBR, the average over the audio for VBR/ABR.
  uint32_t Bitrate() const { return FBitrate; }
  bool IsVBR() const { return FVbr; }
  const TMp3Texts& Texts() const { return FTexts; }

  // In: at most Bytes bytes. Out: a pointer into the decoder's memory (valid until the next
  // call) and the count, a whole number of frames; both 0 at the end.
  void Read(uint8_t*& Data, uint32_t& Bytes);
  // Continues from that frame (clamped to the length).
  void Seek(int64_t Frame);

 private:
  void ReadTexts();

  TReadAhead FSource;  // the stream as libmpg123 reads it
  mpg123_handle* FHandle = nullptr;
  std::unique_ptr<TSplicedStream> FBoundedView;  // what libmpg123 reads when the tag is out of bounds
  uint32_t FChannels = 0, FRate = 0, FBitrate = 0;
  bool FVbr = false;
  int64_t FTotalFrames = 0;
  int64_t FStatedFrames = -1;  // the encoder header's length; -1 without one
  TMp3Texts FTexts;
  unsigned char* FBlock = nullptr;  // decoded frame being handed out
  size_t FBlockBytes = 0, FBlockOffset = 0;
  bool FEnded = false;
};

}  // namespace zelvo
