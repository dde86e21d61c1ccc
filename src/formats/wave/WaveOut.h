#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "Au_Classes.h"
#include "CommonTags.h"
#include "WavType.h"

namespace zelvo {

// Writes RIFF/WAVE files from the PCM of any input: plain PCM (44-byte header), extensible
// PCM (68 bytes, chosen by itself for more than 2 channels, and for more than 16 bits when
// CreateNonMsHeaders is off) or IMA ADPCM (60 bytes). With FileMode foAppend it extends an
// existing PCM or IMA ADPCM file of the same format; a file it cannot extend is left
// exactly as it was. Tags given to it go into a "LIST"/"INFO" chunk before the data.
class TWaveOut : public TAuFileOut {
 public:
  // PCM is written in pieces of about this size (whole frames): decoders hand out a frame
  // at a time (4.6 KiB for MP3, 4 KiB for AAC), and a system call per frame costs more than
  // gathering them.
  static constexpr uint32_t kChunkBytes = 65536;
  // An existing file is only extended when its data chunk starts within this many bytes.
  static constexpr uint32_t kAppendScanLimit = 4096;

  explicit TWaveOut(TComponent* AOwner = nullptr);
  ~TWaveOut() override;

  TWavType WavType() const { return FWavType.load(); }
  // Only wtPCM and wtDVIADPCM are taken, and only while no run is active.
  void SetWavType(TWavType Value);
  uint16_t BlockSize() const { return FBlockAlign.load(); }
  // A non-zero multiple of 4, taken only while no run is active.
  void SetBlockSize(uint16_t Value);
  bool CreateNonMsHeaders() const { return FNonMsHeaders.load(); }
  void SetCreateNonMsHeaders(bool Value) { FNonMsHeaders = Value; }
  void SetFileMode(TFileOutputMode Value) override { FFileMode = Value; }
  // Tags written as a RIFF "LIST"/"INFO" chunk in front of the data of a new file (an
  // appended file keeps its header); taken only while no run is active.
  void SetInfoTags(const TAuTags& Value);

 protected:
  void PrepareOutput() override;
  bool ProcessChunk(bool Abort) override;
  void FinishOutput() override;

 private:
  void AppendScan();
  [[noreturn]] void Refuse(const char* Message);
  void WriteOrFail(const void* Data, uint32_t Count);
  void WriteHeader(const uint8_t* Header, size_t Size);
  void Write32At(int64_t Offset, uint32_t Value);
  void EnsureFits(uint64_t MoreBytes) const;
  bool WritePcmChunk();
  bool WriteImaBlock();
  void CompleteTarget();

  bool EndOfInput = false;
  std::atomic<TWavType> FWavType{TWavType::wtPCM};  // the current run's kind
  std::atomic<TWavType> FChosenType{TWavType::wtPCM};  // the kind set by SetWavType
  TDVI_ADPCM_ENCODE_STATE_STEREO FEncodeState;
  uint32_t FPrevSR = 0;
  uint16_t FPrevCh = 0;
  uint16_t FPrevBPS = 0;
  int32_t FPrevLen = 0;
  int64_t FLenOffs = 0;
  uint32_t FPrevDataSize = 0;
  int64_t FDataSizeOffs = 0;
  TWavType FPrevWavType = TWavType::wtUnsupported;
  int64_t HeaderSize = 0;
  std::atomic<uint16_t> FBlockAlign{512};
  std::atomic<bool> FNonMsHeaders{true};
  TCommonTags FInfoTags;

  // State of the current run (worker thread only).
  bool FTargetReady = false;  // a header is in place, so the finishing step completes it
  bool FAppending = false;    // extending the data of an existing file
  bool FFailed = false;       // a chunk failed: the sizes are taken from what was written
  int64_t FAppendAt = 0;      // where appended data starts
  int64_t FEndPos = 0;        // the end of what has been written
  uint16_t FRunChannels = 0;
  int64_t FImaFrames = 0;     // frames of real input encoded in this run
  std::vector<uint8_t> FGather;  // ADPCM: one block's frames; PCM: the piece being gathered
  std::vector<int16_t> FFrames;
  std::vector<uint8_t> FBlock;
};

}  // namespace zelvo
