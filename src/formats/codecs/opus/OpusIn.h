#pragma once
// TOpusIn: the Ogg Opus file reader. It drives libopusfile through stream callbacks of its
// own and hands out interleaved 16-bit PCM at 48 kHz, Opus's own rate, without dither so the
// samples are the decoder's; the encoder's delay (pre-skip) and the end trimming are the
// library's. Mono and stereo stay as they are; more channels are mixed down to stereo.
#include <cstdint>
#include <memory>
#include <vector>

#include "OpusFileBinding.h"
#include "SplicedStream.h"
#include "TaggedEndpoints.h"

namespace zelvo {

class TOpusIn : public TAuTaggedFileIn {
 public:
  explicit TOpusIn(TComponent* AOwner = nullptr);
  ~TOpusIn() override;

  // The comments of the file (opened on demand): artist, album, title, date, genre and
  // tracknumber, matched without regard to case, the last of equal keys winning.
  const TVorbisTags& Comments();

 protected:
  void OpenSource() override;
  void CloseSource() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;
  bool SeekSample(int64_t& SampleNum) override;

 private:
  // The decoder's stream callbacks; a failure is the callback's own error return, never an
  // exception into the C library.
  static int ReadCallback(void* Source, unsigned char* Ptr, int Bytes);
  static int SeekCallback(void* Source, opus_int64 Offset, int Whence);
  static opus_int64 TellCallback(void* Source);
  static int CloseCallback(void* Source);

  void ReadComments();
  // What the decoder reads: the file, or the view of it whose comment header is within bounds.
  TStream* DecoderStream() const { return FBoundedView != nullptr ? FBoundedView.get() : FStream; }
  // A comment header out of bounds is read through this view (TagSplices.h).
  std::unique_ptr<TSplicedStream> FBoundedView;

  static constexpr uint32_t kBlockFrames = 5760;  // 120 ms at 48 kHz, the longest packet

  TVorbisTags FComments;
  std::vector<opus_int16> FBlock;  // kBlockFrames frames of the channels read
  OggOpusFile* FFile = nullptr;
  // Links of a chained file with different channel counts: read as stereo throughout,
  // since the stream's layout cannot change part-way.
  bool FDownmix = false;
  bool FDecoderDone = false;   // nothing more to give in this run
};

}  // namespace zelvo
