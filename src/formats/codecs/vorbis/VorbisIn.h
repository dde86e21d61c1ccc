#pragma once
// TVorbisIn: the Ogg Vorbis file reader. It drives the file-level decoder of libvorbisfile
// through stream callbacks of its own and hands out interleaved 16-bit signed PCM.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "SplicedStream.h"
#include "TaggedEndpoints.h"
#include "VorbisFileBinding.h"

namespace zelvo {

class TVorbisIn : public TAuTaggedFileIn {
 public:
  explicit TVorbisIn(TComponent* AOwner = nullptr);
  ~TVorbisIn() override;

  // The comments of the file (opened on demand): artist, album, title, date, genre and
  // tracknumber, matched without regard to case, the last of equal keys winning.
  const TVorbisTags& Comments();
  // Upper, nominal and lower bitrate of the stream header in bits per second (-1 or 0 when
  // the header leaves them unset).
  int32_t MaxBitrate();
  int32_t NominalBitrate();
  int32_t MinBitrate();

  // During a run: the decoder's bitrate since the previous call (0 when nothing new), the
  // number of chained logical bitstreams, and the one being decoded. Outside a run 0, 0
  // and -1. They wait for a block being decoded, never reading the decoder under it.
  int32_t InstantBitRate();
  int32_t BitStreams();
  int32_t CurrentBitStream();
  // Moves decoding to the start of logical bitstream Value (0 <= Value < BitStreams());
  // ignored outside a run or for another value.
  void SetCurrentBitStream(int32_t Value);

 protected:
  void OpenSource() override;
  void CloseSource() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;
  bool SeekSample(int64_t& SampleNum) override;

 private:
  // The decoder's stream callbacks. They never let an exception out into the C library:
  // a failure is reported as the callback's own error return.
  static size_t ReadCallback(void* Ptr, size_t Size, size_t Count, void* Source);
  static int SeekCallback(void* Source, ogg_int64_t Offset, int Whence);
  static int CloseCallback(void* Source);
  static long TellCallback(void* Source);

  void ReadComments();
  // True when the decoder stopped before the file's last byte.
  bool EndsBeforeFileEnd();
  // Frames of the whole file that share the format of the first logical bitstream, up to
  // the first bitstream of another channel count or rate; -1 when the decoder cannot say.
  int64_t PlayableFrames();
  // Why the decoder refused to open the file, in words ("not an Ogg Vorbis file (it is a
  // WAV file)"), from its result code and the file's first bytes.
  std::string OpenFailureCause(int Result);
  // What the decoder reads: the file, or the view of it whose comment header is within bounds.
  TStream* DecoderStream() const { return FBoundedView != nullptr ? FBoundedView.get() : FStream; }

  static constexpr uint32_t kBlockBytes = 12288;

  TVorbisTags FComments;
  // A comment header out of bounds is read through this view (TagSplices.h).
  std::unique_ptr<TSplicedStream> FBoundedView;
  std::array<uint8_t, kBlockBytes + 4> buf{};
  OggVorbis_File VFile{};
  int cursec = -1;
  // The decoder has nothing more to give in this run (end, read error, or a bitstream of
  // another format); the block buffer may still hold data.
  bool FDecoderDone = false;
  bool FCutShort = false;  // the decoder stopped before the file's last byte: cut or damaged
  int32_t FMaxBitrate = 0;
  int32_t FNominalBitrate = 0;
  int32_t FMinBitrate = 0;
};

}  // namespace zelvo
