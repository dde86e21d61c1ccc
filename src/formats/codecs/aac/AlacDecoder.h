#pragma once
// One Apple Lossless track's decoder: libavcodec's ALAC decoder (loaded at run time, as the
// compression manager loads it), fed one MP4 sample at a time. Each sample decodes on its
// own, so any sample can be decoded in any order.
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zelvo {

class TAlacDecoder {
 public:
  // Config: the track's 'alac' configuration box (mp4ff_get_alac_config). Raises
  // EAuException when libavcodec cannot be loaded or refuses the configuration.
  explicit TAlacDecoder(const std::vector<uint8_t>& Config);
  ~TAlacDecoder();
  TAlacDecoder(const TAlacDecoder&) = delete;
  TAlacDecoder& operator=(const TAlacDecoder&) = delete;

  uint32_t Channels() const { return FChannels; }
  uint32_t SampleRate() const { return FSampleRate; }
  // The PCM handed out: 16, 24 (20- and 24-bit tracks) or 32 bits a sample.
  uint32_t BitsPerSample() const { return FBits; }

  // Decodes one sample into Out as interleaved little-endian PCM, channels in WAV order;
  // returns the bytes written. Raises EAuException on data the decoder refuses, a layout
  // other than the configuration's, or more PCM than Capacity.
  uint32_t Decode(const uint8_t* Data, uint32_t Size, uint8_t* Out, uint32_t Capacity);

 private:
  void Release() noexcept;

  AVCodecContext* FContext = nullptr;
  AVFrame* FFrame = nullptr;
  AVPacket* FPacket = nullptr;
  std::vector<uint8_t> FPacketData;  // the sample with the decoder's zeroed padding after it
  uint32_t FChannels = 0;
  uint32_t FSampleRate = 0;
  uint32_t FBits = 0;
};

}  // namespace zelvo
