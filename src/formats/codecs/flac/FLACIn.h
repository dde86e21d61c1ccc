#pragma once
// TFLACIn: the FLAC file reader. libFLAC's stream decoder does the decoding and reads the
// file through the callbacks below; the reader turns each decoded frame into interleaved
// PCM of the stream's own width and reads the stream's Vorbis comments at open.
#include <FLAC/stream_decoder.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "SplicedStream.h"
#include "TaggedEndpoints.h"

namespace zelvo {

class TFLACIn : public TAuTaggedFileIn {
 public:
  explicit TFLACIn(TComponent* AOwner = nullptr);
  ~TFLACIn() override;

  // Whether the decoded audio is checked against the stream's MD5 signature. Takes effect
  // at the next open; any seek clears it (a seek makes the check meaningless).
  bool CheckMD5Signature() const { return FCheckMD5Signature.load(); }
  void SetCheckMD5Signature(bool Value) { FCheckMD5Signature = Value; }
  // The outcome the last close recorded: false when checking was on and the audio, read to
  // its end, did not match the signature; false before any close. Does not open the source.
  bool IsMD5SignatureValid() const { return FSignatureValid.load(); }
  // The comments read at open (opens the source).
  const TVorbisTags& VorbisComments();

 protected:
  void OpenSource() override;
  void CloseSource() override;
  void InitInput() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;
  bool SeekSample(int64_t& SampleNum) override;

 private:
  // libFLAC's callbacks; the client data is the reader. Exceptions never leave them: they
  // become the library's own error returns.
  static FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                    size_t* bytes, void* client) noexcept;
  static FLAC__StreamDecoderSeekStatus SeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                    void* client) noexcept;
  static FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                    void* client) noexcept;
  static FLAC__StreamDecoderLengthStatus LengthCallback(const FLAC__StreamDecoder*,
                                                        FLAC__uint64* length, void* client) noexcept;
  static FLAC__bool EofCallback(const FLAC__StreamDecoder*, void* client) noexcept;
  static FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                      const FLAC__int32* const buffer[],
                                                      void* client) noexcept;
  static void MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                               void* client) noexcept;
  static void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                            void* client) noexcept;

  void TakeStreamInfo(const FLAC__StreamMetadata_StreamInfo& Info);
  void TakeComments(const FLAC__StreamMetadata_VorbisComment& Comments);
  // Interleaves one decoded frame into Buff; false when the frame does not fit the stream's
  // format (a corrupt stream), which the decoder is then told as an abort.
  bool TakeFrame(const FLAC__Frame& Frame, const FLAC__int32* const Channels[]);
  void FillCommonTags();
  // Decodes until a frame arrives (true) or the audio ends (false); raises on corrupt or
  // truncated data.
  bool DecodeNextBlock();
  // The stream's decoded audio stops short of the length its stream info announces.
  bool EndsEarly() const;
  void DiscardDecoder() noexcept;
  // What the decoder reads: the file, or the view of it whose comment block is within bounds.
  TStream* DecoderStream() const { return FBoundedView != nullptr ? FBoundedView.get() : FStream; }

  // Fields of the reader.
  bool EndOfMetadata = false;
  TVorbisTags FComments;
  // A comment block out of bounds is read through this view (TagSplices.h).
  std::unique_ptr<TSplicedStream> FBoundedView;
  uint32_t Residue = 0;  // frames to skip in the first block after a seek
  // Grows to the largest frame, never shrinks within an open; every byte of a block is
  // written before it is read, so it is not cleared.
  std::unique_ptr<uint8_t[]> Buff;
  uint32_t BuffSize = 0;
  FLAC__StreamDecoder* _decoder = nullptr;
  uint32_t FBlockSize = 0;     // samples per channel of the last decoded frame
  uint32_t BytesPerBlock = 0;  // bytes of PCM it produced
  // The reader's own cursors into Buff, in bytes from 0 (the block is empty when
  // FBufStart >= FBufEnd): a block decoded while seeking at the start of a run must
  // survive the run's set-up.
  uint32_t FBufStart = 0;
  uint32_t FBufEnd = 0;
  std::atomic<bool> FCheckMD5Signature{false};
  std::atomic<bool> FSignatureValid{false};

  // Decoding state (under DataCS while a run reads, under OpenCS while opening).
  uint32_t FStreamBits = 0;    // the stream's bits per sample; FBPS is it rounded up to bytes
  uint64_t FStreamTotal = 0;   // total samples of the stream info; 0 when unknown
  uint32_t FStreamChannels = 0;
  uint32_t FStreamBytes = 0;   // bytes per sample of the PCM the stream is delivered in
  bool FStreamInfoSeen = false;
  bool FReadingMetadata = false;  // metadata is taken only while opening
  bool FRunValid = false;      // the run started on a valid source
  bool FHaveFrame = false;     // a frame was decoded since the open
  bool FFrameDelivered = false;  // the last decoder call delivered a frame
  bool FDecodeError = false;   // the decoder reported an error during the last call
  bool FSeeking = false;
  bool FSeekFailed = false;    // the last seek failed: the data's position is unknown
  bool FAlignPending = false;  // the next block must be aligned with FSeekTarget
  bool FAtEnd = false;         // a seek went to the very end
  bool FDecodedToEnd = false;  // the decoder met the end of the stream
  uint64_t FSeekTarget = 0;
  uint64_t FFrameFirstSample = 0;  // stream sample of the first frame in Buff
  uint64_t FNextSample = 0;        // stream sample that follows the data decoded so far
};

}  // namespace zelvo
