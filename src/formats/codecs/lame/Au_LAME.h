#pragma once
// TMP3Out: the MP3 file writer. It pulls PCM from its input on the output's worker thread,
// encodes it through LAME's DLL interface (LameBinding.h), appends a 128-byte ID3v1 block,
// has the encoder write its VBR header into the finished file when VBR is on, and last
// writes the ID3v2 fields through TagLib's C binding (TagLibBinding.h) when TagLib exists.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LameBinding.h"
#include "TaggedEndpoints.h"

namespace zelvo {

enum class TMP3BitRate : uint8_t {
  mbrAuto, mbr32, mbr40, mbr48, mbr56, mbr64, mbr80, mbr96, mbr112, mbr128, mbr144, mbr160,
  mbr192, mbr224, mbr256, mbr320
};
enum class TMP3Mode : uint8_t { mmStereo, mmJointStereo, mmDual, mmMono };
enum class TMP3Quality : uint8_t {
  mp3ql0, mp3ql1, mp3ql2, mp3ql3, mp3ql4, mp3ql5, mp3ql6, mp3ql7, mp3ql8, mp3ql9
};

// Kilobits per second of a bitrate value; 0 for mbrAuto and 128 for anything out of range.
uint32_t MP3BitRateKbps(TMP3BitRate Value);

// The 128-byte ID3v1 block the writer appends: "TAG", then title, artist and album of 30
// bytes each, a 4-digit year, a 30-byte comment and a genre byte. Texts are cut to their
// field without splitting a character.
std::vector<uint8_t> BuildId3v1Block(const TId3v1Tags& Tags);

class TMP3Out : public TAuTaggedFileOut {
 public:
  explicit TMP3Out(TComponent* AOwner = nullptr);
  ~TMP3Out() override;

  TMP3BitRate BitRate() const { return FBitRate; }
  void SetBitRate(TMP3BitRate Value) { FBitRate = Value; }
  // A constant bitrate in kbit/s that stands instead of BitRate when not 0: any of LAME's
  // 8..320 (LAME takes the nearest bitrate of the layer it chooses for the sample rate).
  uint32_t BitRateKbps() const { return FBitRateKbps; }
  void SetBitRateKbps(uint32_t Value) { FBitRateKbps = Value; }
  TMP3Mode Mode() const { return FMode; }
  void SetMode(TMP3Mode Value) { FMode = Value; }
  // 32-bit booleans: -1 (all bits set) is true, 0 false; stored as given.
  int32_t CRC() const { return FCRC; }
  void SetCRC(int32_t Value) { FCRC = Value; }
  int32_t Copyright() const { return FCopyright; }
  void SetCopyright(int32_t Value) { FCopyright = Value; }
  int32_t Original() const { return FOriginal; }
  void SetOriginal(int32_t Value) { FOriginal = Value; }
  int32_t EnableVBR() const { return FEnableVBR; }
  void SetEnableVBR(int32_t Value) { FEnableVBR = Value; }
  TMP3Quality VBRQuality() const { return FVBRQuality; }
  void SetVBRQuality(TMP3Quality Value) { FVBRQuality = Value; }
  TMP3BitRate AverageBitrate() const { return FAverageBitrate; }
  void SetAverageBitrate(TMP3BitRate Value) { FAverageBitrate = Value; }
  TMP3BitRate MaximumBitrate() const { return FMaximumBitrate; }
  void SetMaximumBitrate(TMP3BitRate Value) { FMaximumBitrate = Value; }
  bool EnableBitReservoir() const { return FEnableBitReservoir; }
  void SetEnableBitReservoir(bool Value) { FEnableBitReservoir = Value; }
  bool StrictISO() const { return FStrictISO; }
  void SetStrictISO(bool Value) { FStrictISO = Value; }

  // The encoder record the properties give for an input of this rate and channel count.
  lame::BE_CONFIG MakeConfig(uint32_t SampleRate, uint32_t Channels) const;

 protected:
  void PrepareOutput() override;
  bool ProcessChunk(bool Abort) override;
  void FinishOutput() override;

 private:
  // Undoes a PrepareOutput that failed part-way: the encoder stream, the buffers, the
  // input when it was initialised, and the target this run created (it holds no MP3).
  void AbandonRun() noexcept;
  void ReleaseEncoderStream() noexcept;
  void ReleaseBuffers() noexcept;
  // Reads one chunk into Buffer as 16-bit samples; returns the bytes placed there.
  uint32_t ReadChunk(bool& EndOfInput);
  void WriteEncoded(uint32_t Count);
  // The ID3v2 step; returns the failure message, empty on success or when skipped.
  std::string WriteId3v2Tags(const std::string& Path) const;

  // Per run (worker thread only).
  std::unique_ptr<int16_t[]> Buffer;
  uint32_t BufferSize = 0;
  lame::BE_CONFIG Config{};
  lame::HBE_STREAM _Stream = 0;
  std::unique_ptr<uint8_t[]> mp3buf;
  uint32_t mp3buf_size = 0;
  // Samples of another width are read here first and narrowed into Buffer.
  std::vector<uint8_t> FWideBuffer;
  uint32_t FInputBits = 16;
  uint32_t FInputChannels = 2;
  bool FDownmix = false;  // stereo input into a mono stream
  bool FStreamOpen = false;
  bool FTargetCreated = false;
  bool FRunPrepared = false;

  // Properties.
  TMP3BitRate FBitRate = TMP3BitRate::mbr128;
  uint32_t FBitRateKbps = 0;
  TMP3Quality FVBRQuality = TMP3Quality::mp3ql0;
  int32_t FCopyright = 0;
  int32_t FOriginal = -1;
  int32_t FEnableVBR = 0;
  int32_t FCRC = 0;
  TMP3Mode FMode = TMP3Mode::mmStereo;
  TMP3BitRate FAverageBitrate = TMP3BitRate::mbrAuto;
  TMP3BitRate FMaximumBitrate = TMP3BitRate::mbrAuto;
  bool FEnableBitReservoir = false;
  bool FStrictISO = false;
};

}  // namespace zelvo
