#pragma once
// TMP4In: the AAC or Apple Lossless track of an MP4 (M4A) file. libmp4ff.so reads the
// container through the callbacks below; libfaad.so.2 decodes AAC, libavcodec Apple Lossless,
// one MP4 sample (one frame) at a time.
#include <mp4ff.h>
#include <neaacdec.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "AlacDecoder.h"
#include "ReadAhead.h"
#include "SplicedStream.h"
#include "TaggedEndpoints.h"

namespace zelvo {

class TMP4In : public TAuTaggedFileIn {
 public:
  explicit TMP4In(TComponent* AOwner = nullptr);
  ~TMP4In() override;

  // The track's average bitrate in bits per second as the container records it (opens the
  // source).
  int32_t Bitrate();

 protected:
  void OpenSource() override;
  void CloseSource() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;
  bool SeekSample(int64_t& SampleNum) override;

 private:
  // The container library's callbacks on FStream; the user data is the reader. Exceptions
  // never leave them: they become the library's error return 0.
  static uint32_t ReadCallback(void* UserData, void* Buffer, uint32_t Length) noexcept;
  static uint32_t WriteCallback(void* UserData, void* Buffer, uint32_t Length) noexcept;
  static uint32_t SeekCallback(void* UserData, uint64_t Position) noexcept;
  static uint32_t TruncateCallback(void* UserData) noexcept;
  // FStream as the library reads it: a frame a call, so a block ahead.
  TReadAhead FSource;

  // The first track whose decoder configuration the decoder accepts, or else the first
  // Apple Lossless track (FIsAlac); -1 when there is neither.
  int32_t FindAACTrack();
  // A fresh decoder for the track (16/24/32-bit output, every channel kept).
  void StartDecoder();
  void CloseDecoder() noexcept;
  bool Decoding() const { return HDecoder != nullptr || FAlac != nullptr; }
  // Decodes the track's last sample on its own (an Apple Lossless one does not depend on the
  // ones before): the frames of PCM it gives.
  uint32_t LastAlacSampleFrames();
  // Decodes MP4 samples from FSampleId on until one yields PCM (true) or the track ends
  // (false); raises "Error reading data." on a sample that cannot be read or decoded.
  bool DecodeNextBlock();
  void FillCommonTags();
  void Discard() noexcept;
  // What the container library reads: the file, or the view of it whose items are within bounds.
  TStream* ContainerStream() const { return FBoundedView != nullptr ? FBoundedView.get() : FStream; }

  // An item list out of bounds is read through this view (TagSplices.h), every offset kept.
  std::unique_ptr<TSplicedStream> FBoundedView;

  // Fields of the reader.
  ::mp4ff_t* MP4Handle = nullptr;
  mp4ff_callback_t cbs{};
  NeAACDecHandle HDecoder = nullptr;
  bool FIsAlac = false;
  std::unique_ptr<TAlacDecoder> FAlac;
  int32_t FTrack = -1;
  uint32_t FBytesRead = 0;  // bytes of PCM held in _Buf
  uint32_t FBOffset = 0;    // bytes of them already handed out
  int32_t FSampleId = 0;    // the next MP4 sample to decode, from 0
  int32_t FSamples = 0;     // MP4 samples of the track
  std::unique_ptr<uint8_t[]> _Buf;  // the PCM of one decoded frame
  std::atomic<int32_t> FBitrate{0};

  // What a fresh decoder does with the track: the MP4 samples it takes before its first
  // PCM, and the frames of PCM each sample then yields. Both are learnt at open.
  int32_t FWarmUpSamples = 0;
  uint32_t FFrameLength = 0;
  uint32_t FStreamChannels = 0;  // channels of the decoded PCM
  uint32_t FResidue = 0;          // frames to skip in the first block after a seek
};

}  // namespace zelvo
