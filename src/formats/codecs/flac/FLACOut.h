#pragma once
// TFLACOut: the FLAC file writer. libFLAC's stream encoder does the coding and writes the
// file through the callbacks below; the writer feeds it one block of BlockSize frames per
// chunk and puts its own Vorbis-comment block (the Tags) in place of the library's.
#include <FLAC/stream_encoder.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Au_Classes.h"
#include "Au_Tags.h"

namespace zelvo {

class TFLACOut : public TAuFileOut {
 public:
  explicit TFLACOut(TComponent* AOwner = nullptr);
  ~TFLACOut() override;

  bool Verify() const { return FVerify.load(); }
  void SetVerify(bool Value) { FVerify = Value; }
  // Frames per block; 0 lets the library choose.
  uint16_t BlockSize() const { return FBlockSize.load(); }
  void SetBlockSize(uint16_t Value) { FBlockSize = Value; }
  // Also turns mid-side stereo on and loose mid-side off when set.
  bool BestModelSearch() const { return FBestModelSearch.load(); }
  void SetBestModelSearch(bool Value);
  bool EnableMidSideStereo() const { return FEnableMidSideStereo.load(); }
  void SetEnableMidSideStereo(bool Value) { FEnableMidSideStereo = Value; }
  // Also turns mid-side stereo on when set.
  bool EnableLooseMidSideStereo() const { return FEnableLooseMidSideStereo.load(); }
  void SetEnableLooseMidSideStereo(bool Value);
  uint16_t MaxLPCOrder() const { return FMaxLPCOrder.load(); }
  void SetMaxLPCOrder(uint16_t Value) { FMaxLPCOrder = Value; }
  // A run narrows a precision that the input's width leaves no room for (and keeps it so).
  uint16_t QLPCoeffPrecision() const { return FQLPCoeffPrecision.load(); }
  void SetQLPCoeffPrecision(uint16_t Value) { FQLPCoeffPrecision = Value; }
  bool QLPCoeffPrecisionSearch() const { return FQLPCoeffPrecisionSearch.load(); }
  void SetQLPCoeffPrecisionSearch(bool Value) { FQLPCoeffPrecisionSearch = Value; }
  uint16_t MaxResidualPartitionOrder() const { return FMaxResidualPartitionOrder.load(); }
  void SetMaxResidualPartitionOrder(uint16_t Value) { FMaxResidualPartitionOrder = Value; }
  uint16_t MinResidualPartitionOrder() const { return FMinResidualPartitionOrder.load(); }
  void SetMinResidualPartitionOrder(uint16_t Value) { FMinResidualPartitionOrder = Value; }
  // 0..8 selects the library's preset and nothing else of the explicit settings; a
  // negative level selects the explicit settings. Values above 8 are stored as 8.
  int32_t CompressionLevel() const { return FCompressionLevel.load(); }
  void SetCompressionLevel(int32_t Value);
  // The tags written into the file; they stay set from one run to the next.
  TVorbisTags& Tags() { return FTags; }
  const TVorbisTags& Tags() const { return FTags; }
  void SetTags(const TAuTags& Value) { FTags.Assign(Value); }

 protected:
  void PrepareOutput() override;
  bool ProcessChunk(bool Abort) override;
  void FinishOutput() override;

 private:
  static FLAC__StreamEncoderWriteStatus WriteCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                      size_t bytes, uint32_t samples,
                                                      uint32_t current_frame, void* client) noexcept;
  static FLAC__StreamEncoderSeekStatus SeekCallback(const FLAC__StreamEncoder*,
                                                    FLAC__uint64 absolute_byte_offset,
                                                    void* client) noexcept;
  static FLAC__StreamEncoderTellStatus TellCallback(const FLAC__StreamEncoder*,
                                                    FLAC__uint64* absolute_byte_offset,
                                                    void* client) noexcept;
  static void MetadataCallback(const FLAC__StreamEncoder*, const FLAC__StreamMetadata*, void*) noexcept {}

  // Writes what the library hands over, exchanging its Vorbis-comment block for ours.
  bool WriteEncoded(const uint8_t* Data, size_t Bytes, uint32_t Samples);
  // Writes to the target; a refusal keeps the system's reason for the run's message.
  bool WriteOrRemember(const uint8_t* Data, size_t Bytes);
  // The library only says that encoding failed: a refused write supplies the reason.
  std::string Failure(const std::string& Message) const;
  void ConfigureEncoder(uint32_t Bits, uint32_t Channels, uint32_t Rate, int64_t Size);
  // Undoes a PrepareOutput that failed part-way; the target it created holds no FLAC.
  void AbandonRun() noexcept;
  void DeleteEncoder() noexcept;

  // Per run (worker thread only).
  std::vector<uint8_t> Buffer;
  int32_t FBufSize = 0;
  std::vector<FLAC__int32> FSamples;
  FLAC__StreamEncoder* _encoder = nullptr;
  bool EndOfInput = false;
  bool BolckInserted = false;      // our comment block replaced the library's in this run
  bool FMetadataPhase = false;     // no audio frame written yet in this run
  int FWriteErrno = 0;             // why the target first refused bytes in this run (errno)
  bool FRunPrepared = false;
  bool FTargetCreated = false;
  uint32_t FInputBits = 16;
  uint32_t FInputChannels = 2;

  // Properties.
  std::atomic<bool> FVerify{false};
  std::atomic<uint16_t> FBlockSize{4608};
  std::atomic<bool> FBestModelSearch{false};
  std::atomic<bool> FEnableMidSideStereo{true};
  std::atomic<uint16_t> FMaxLPCOrder{0};
  std::atomic<bool> FEnableLooseMidSideStereo{false};
  std::atomic<uint16_t> FQLPCoeffPrecision{0};
  std::atomic<bool> FQLPCoeffPrecisionSearch{false};
  std::atomic<uint16_t> FMaxResidualPartitionOrder{0};
  std::atomic<uint16_t> FMinResidualPartitionOrder{0};
  std::atomic<int32_t> FCompressionLevel{-1};
  TVorbisTags FTags;
};

}  // namespace zelvo
