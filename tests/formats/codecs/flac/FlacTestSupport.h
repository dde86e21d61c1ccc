#pragma once
// Fixtures and referees for the FLAC tests: PCM made in memory, FLAC files made from it by
// the flac tool, a plain reading of a FLAC file's metadata blocks, and small pipeline
// pieces (a PCM input from memory, a run to the end, a whole-file read through a reader).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Au_Classes.h"

namespace zelvo {
class TFLACIn;
}

namespace zelvo::testing {

std::string FreshTestDir(const std::string& name);
std::string ShellQuote(const std::string& text);
// Runs a shell command; returns its standard output and stores the exit status.
std::string RunCommand(const std::string& command, int* exitStatus = nullptr);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct PcmFormat {
  uint32_t channels = 2;
  uint32_t bits = 16;  // 8 (unsigned), 16, 24 or 32 (signed little-endian)
  uint32_t rate = 44100;
  uint32_t FrameBytes() const { return channels * bits / 8; }
};

// Interleaved PCM: a tone per channel plus noise, so frames neither repeat nor compress to
// nothing. The same seed gives the same samples. validBits < bits leaves the low bits zero.
std::vector<uint8_t> MakePcm(const PcmFormat& format, int64_t frames, uint32_t seed = 1,
                             uint32_t validBits = 0);

// Encodes raw PCM with the flac tool (extra options appended); true on success.
bool EncodeWithFlacTool(const std::vector<uint8_t>& pcm, const PcmFormat& format,
                        const std::string& flacPath, const std::string& options = "");
// The same through a WAVE_FORMAT_EXTENSIBLE file, so the tool writes a stream of validBits
// bits (12 or 20, say) from samples in the container width of format.bits.
bool EncodeValidBitsWithFlacTool(const std::vector<uint8_t>& pcm, const PcmFormat& format,
                                 uint32_t validBits, const std::string& flacPath);
// Decodes with the flac tool into raw PCM of the stream's width (8-bit unsigned).
std::optional<std::vector<uint8_t>> DecodeWithFlacTool(const std::string& flacPath);

// One metadata block of a FLAC file, as the bytes say.
struct FlacBlock {
  int type = 0;
  bool last = false;
  size_t offset = 0;  // of the block header in the file
  uint32_t length = 0;  // of the block body
};
std::vector<FlacBlock> FlacBlocks(const std::vector<uint8_t>& file);
// Offset of the first audio frame (after the last metadata block).
size_t FirstFrameOffset(const std::vector<uint8_t>& file);
// The comments of the first Vorbis-comment block, "key=value" as stored.
std::vector<std::string> FlacComments(const std::vector<uint8_t>& file, std::string* vendor = nullptr);

// Interleaved PCM from memory, handed out in blocks of at most blockBytes.
class MemoryPcmInput : public TAuInput {
 public:
  MemoryPcmInput(const PcmFormat& format, std::vector<uint8_t> pcm, uint32_t blockBytes = 10000);
  uint32_t BitsPerSample() override { return FFormat.bits; }
  uint32_t Channels() override { return FFormat.channels; }
  uint32_t SampleRate() override { return FFormat.rate; }
  // The Size the input announces while running; the length of its data by default.
  void AnnounceSize(int64_t size) { FAnnounced = size; }
  int inits = 0, flushes = 0;

 protected:
  void InitInput() override;
  void FlushInput() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;

 private:
  PcmFormat FFormat;
  std::vector<uint8_t> FPcm;
  uint32_t FBlock;
  size_t FDone = 0;
  std::optional<int64_t> FAnnounced;
};

struct RunOutcome {
  bool done = false;
  bool threadException = false;
  std::string message;
};
// Runs an output on its worker as the program does and pumps the main-thread queue until
// its OnDone arrives.
RunOutcome RunToEnd(TAuOutput& out);

// Reads a reader's whole run (Init, GetData until no data, Flush) in chunks of chunkBytes.
struct ReadOutcome {
  std::vector<uint8_t> data;
  std::string error;  // the message of an exception that ended the reading, if any
};
ReadOutcome ReadAll(TAuInput& in, uint32_t chunkBytes = 8192);

}  // namespace zelvo::testing
