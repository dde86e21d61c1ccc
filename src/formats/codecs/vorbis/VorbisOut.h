#pragma once
// TVorbisOut: the Ogg Vorbis file writer. It pulls PCM from its input on the output's
// worker thread and encodes it through libvorbis/libvorbisenc into Ogg pages (libogg),
// either in quality mode (Compression) or with a managed bitrate.
#include <cstdint>
#include <vector>

#include "CodecBinding.h"
#include "OggBinding.h"
#include "TaggedEndpoints.h"
#include "VorbisBitRate.h"

namespace zelvo {

class TVorbisOut : public TAuFileOut {
 public:
  explicit TVorbisOut(TComponent* AOwner = nullptr);
  ~TVorbisOut() override;

  // The quality used while no nominal bitrate is chosen (-0.1 .. 1.0).
  float Compression() const { return FCompression; }
  void SetCompression(float Value);

  // The comments written into the comment header. They are emptied after every run, so
  // they are set again before each one; setting copies the values of Value.
  TVorbisTags& Comments() { return FComments; }
  const TVorbisTags& Comments() const { return FComments; }
  void SetComments(const TAuTags& Value);

  // The three bitrates stay consistent: the minimum never above the nominal, the maximum
  // never below it, and neither set while the nominal is brAutoSelect.
  TVorbisBitRate DesiredNominalBitrate() const { return FDesiredNominalBitrate; }
  void SetDesiredNominalBitrate(TVorbisBitRate Value);
  TVorbisBitRate DesiredMaximumBitrate() const { return FDesiredMaximumBitrate; }
  void SetDesiredMaximumBitrate(TVorbisBitRate Value);
  TVorbisBitRate MinimumBitrate() const { return FMinimumBitrate; }
  void SetMinimumBitrate(TVorbisBitRate Value);

  // foAppend chains the new logical stream after what the target holds.
  void SetFileMode(TFileOutputMode Value) override;

  // Serial number of the logical stream. When appending, a number that the target already
  // uses is moved on to the next free one, since a chain needs distinct serials.
  int32_t Serial() const { return FSerial; }
  void SetSerial(int32_t Value);

  // The encoder parameters a run would use: quality mode when Nominal is -1, else managed
  // mode with these limits in bits per second (-1 for "not set").
  struct TEncoderSettings {
    bool QualityMode = true;
    float Quality = 0.2f;
    int32_t Maximum = -1, Nominal = -1, Minimum = -1;
  };
  TEncoderSettings EncoderSettings() const;

 protected:
  void PrepareOutput() override;
  bool ProcessChunk(bool Abort) override;
  void FinishOutput() override;

 private:
  void SetUpEncoder(uint32_t Channels, uint32_t SampleRate, int32_t StreamSerial);
  void WriteHeaders();
  // Turns up to Frames frames of Source into the encoder's float buffers.
  void Analyse(const uint8_t* Source, uint32_t Frames);
  // Hands the encoder's finished blocks to the Ogg stream and writes every full page.
  void Drain();
  // After the end of input was passed: writes whatever the stream still holds and marks
  // the end, in case the library left the last page unmarked.
  void FlushRemainingPages();
  void WritePage();
  // The first serial from Wanted on that no page of the first Bytes bytes of the target
  // uses.
  int32_t FreeSerial(int32_t Wanted, int64_t Bytes);
  // Clears the library records this run initialised (in the order stream, block, DSP,
  // comment, info), empties the comments and forgets the run.
  void ReleaseRun() noexcept;
  // Undoes what a failed run left in the target: a file this run created is removed, a
  // file it appended to is cut back to its former length.
  void DiscardTarget() noexcept;

  // Per run (worker thread only).
  const uint8_t* Buffer = nullptr;  // not owned; the PCM block last handed out by the input
  ogg_stream_state OggSS{};
  ogg_page OggPg{};
  ogg_packet OggPk{};
  vorbis_info VInfo{};
  vorbis_comment VComm{};
  vorbis_dsp_state Vdsp{};
  vorbis_block VBlock{};
  ogg_packet header{}, header_comm{}, header_code{};
  bool EndOfStream = false;
  bool FEndPassed = false;   // the end of input was handed to the encoder
  bool FRunFailed = false;   // an error broke the stream; the target is discarded
  bool FInfoInit = false, FCommentInit = false, FDspInit = false, FBlockInit = false,
       FStreamInit = false;
  bool FRunPrepared = false;
  bool FTargetCreated = false;
  int64_t FAppendBase = -1;  // length of an appended-to target before the run
  uint32_t FChannels = 0, FBits = 16, FFrameBytes = 0;
  std::vector<uint8_t> FCarry;  // a partial frame left over from the previous block

  // Properties.
  int32_t FSerial = 0;
  TVorbisBitRate FDesiredNominalBitrate = TVorbisBitRate::brAutoSelect;
  TVorbisBitRate FDesiredMaximumBitrate = TVorbisBitRate::brAutoSelect;
  TVorbisBitRate FMinimumBitrate = TVorbisBitRate::brAutoSelect;
  float FCompression = 0.2f;
  TVorbisTags FComments;
};

}  // namespace zelvo
