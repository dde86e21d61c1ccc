#pragma once
// A plain reading of a FLAC file's metadata blocks, beside the shared fixtures and referees
// (PCM made in memory, the flac tool, runs of the pipeline's components).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace zelvo::testing {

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

}  // namespace zelvo::testing
