#pragma once
// TAACIn: a raw AAC stream (ADTS or ADIF), decoded by libfaad.so.2. The stream has no
// length: TotalSamples is -1 and it cannot be sought.
#include <neaacdec.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "TaggedEndpoints.h"

namespace zelvo {

// The input buffer's state: stream bytes waiting at the front of `buffer`.
struct TAACBuffer {
  int32_t bytes_into_buffer = 0;  // bytes held at the front
  int32_t bytes_consumed = 0;     // bytes just taken from the front, made up by the next fill
  uint32_t file_offset = 0;       // stream offset of the first byte held
  uint8_t* buffer = nullptr;      // the input area (_Buf of the reader)
  bool at_eof = false;            // the stream has no more bytes
  TStream* infile = nullptr;      // the stream read
};

class TAACIn : public TAuTaggedFileIn {
 public:
  static constexpr uint32_t kInputSize = 6144;  // FAAD_MIN_STREAMSIZE for eight channels

  explicit TAACIn(TComponent* AOwner = nullptr);
  ~TAACIn() override;

  // The stream's bitrate in kbit/s as estimated at open (opens the source).
  int32_t Bitrate();

 protected:
  void OpenSource() override;
  void CloseSource() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;
  // A raw stream cannot be positioned: always false.
  bool SeekSample(int64_t& SampleNum) override;

 private:
  // Moves the held bytes to the front and tops the buffer up from the stream; a trailing
  // tag at the front ends the data.
  void Fill();
  // Takes n bytes from the front; bytes beyond those held are skipped by the next Fill.
  void Advance(uint32_t n);
  // Reads the buffer afresh from stream offset Offset.
  void LoadFrom(uint32_t Offset);
  int32_t ScanAdtsBitrate();
  // Decodes until a call yields PCM or the data ends; raises the decoder's message on an
  // error.
  void DecodeBlock();
  // The ID3v2 tag at the start of the file, if any, into CommonTags.
  void ReadLeadingTag();
  void Discard() noexcept;

  // Fields of the reader.
  TAACBuffer b;
  NeAACDecHandle HDecoder = nullptr;
  uint32_t FBytesRead = 0;  // bytes of PCM held in Buf2
  uint32_t FBOffset = 0;    // bytes of them already handed out
  std::unique_ptr<uint8_t[]> _Buf;
  std::unique_ptr<uint8_t[]> Buf2;
  std::atomic<int32_t> FBitrate{0};
  uint32_t FSkip = 0;  // stream bytes the next Fill skips before reading
};

}  // namespace zelvo
