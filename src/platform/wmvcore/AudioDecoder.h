#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "MediaProps.h"
#include "wmvcore.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace zelvo::wmv {

// Decodes one audio stream of an open demuxer into interleaved integer PCM of a chosen
// layout (channel count, rate, 8/16/24/32 bits). Packets of other streams are dropped.
class TAudioDecoder {
 public:
  TAudioDecoder(AVFormatContext* Format, int StreamIndex);
  ~TAudioDecoder();
  TAudioDecoder(const TAudioDecoder&) = delete;
  TAudioDecoder& operator=(const TAudioDecoder&) = delete;

  // Opens the codec; false when FFmpeg has no decoder for the stream.
  bool Open();
  int NativeChannels() const { return FNativeChannels; }
  int NativeRate() const { return FNativeRate; }
  // The most bits the decoder's own samples carry (16 for 16-bit codecs, 24 for float ones).
  int NativeBits() const { return FNativeBits; }

  const TPcmFormat& Output() const { return FOutput; }
  void SetOutput(const TPcmFormat& Format);

  // The next block of PCM and its start time (100 ns). NS_E_NO_MORE_SAMPLES at the end;
  // NS_E_FILE_READ once, in its place, when the stream was cut short or damaged (a read
  // error, a truncated last frame, or less sound than the container's exact length says).
  HRESULT Next(std::vector<uint8_t>& Data, QWORD& Time);
  // Continue from the given time (100 ns); samples before it are dropped.
  void Seek(QWORD Time);

 private:
  // Pulls the next decoded frame into FFrame; false when the decoder has nothing more.
  bool ReceiveFrame();
  bool Convert(AVFrame* Frame, std::vector<uint8_t>& Data);
  bool EnsureConverter(AVFrame* Frame);
  void DropConverter();
  // Frame start in output samples from its time stamp (from the stream's start time), or
  // empty when it has none.
  std::optional<int64_t> FrameStart(AVFrame* Frame) const;
  // A packet that is only the front part of an MPEG audio frame: the file was cut inside it.
  bool IsCutMpegFrame(const AVPacket* Packet) const;
  // Whether what was handed out falls short of the length the container states exactly
  // (not one estimated from the bitrate).
  bool ShortOfStatedLength() const;

  AVFormatContext* FFormat;
  int FStreamIndex;
  AVCodecContext* FCodec = nullptr;
  AVFrame* FFrame = nullptr;
  AVPacket* FPacket = nullptr;
  SwrContext* FSwr = nullptr;
  int FSwrChannels = 0, FSwrRate = 0, FSwrFormat = -1;
  uint64_t FSwrMask = 0;
  int FNativeChannels = 0, FNativeRate = 0, FNativeBits = 16;
  TPcmFormat FOutput;
  bool FPacketPending = false;  // FPacket holds a packet the decoder has not taken yet
  bool FInputEnded = false;     // the demuxer is exhausted and the decoder told so
  bool FDecoderDone = false;    // the decoder has given its last frame
  bool FDrained = false;        // the converter has given its last samples too
  bool FDataLost = false;       // a read error or a cut frame was met
  bool FLossReported = false;   // NS_E_FILE_READ was returned for this end
  // Time stamp (output samples) of the first frame the decoder gives from the start: time 0
  // of what is handed out. Some codecs give their first frame a packet or two in.
  std::optional<int64_t> FOrigin;
  int64_t FNextSample = 0;      // output samples handed out so far (on the timeline)
  int64_t FDiscardUntil = -1;   // after a seek: drop samples before this one
};

}  // namespace zelvo::wmv
