/*
 * Walks the metadata blocks after a FLAC stream marker and reads the Vorbis-comment block, so
 * tests can check what an encoder wrote. FlacBlocks builds the block list; FirstFrameOffset and
 * FlacComments both work from it.
 */
#include "FlacTestSupport.h"

namespace zelvo::testing {

std::vector<FlacBlock> FlacBlocks(const std::vector<uint8_t>& file) {
  std::vector<FlacBlock> blocks;
  // Without the marker, the file yields no blocks.
  if (file.size() < 4 || std::string(file.begin(), file.begin() + 4) != "fLaC") return blocks;
  size_t at = 4;
  while (at + 4 <= file.size()) {
    FlacBlock b;
    // The high bit of the type byte marks the last block; the low seven bits hold the type.
    b.type = file[at] & 0x7F;
    b.last = (file[at] & 0x80) != 0;
    b.offset = at;
    b.length = (uint32_t{file[at + 1]} << 16) | (uint32_t{file[at + 2]} << 8) | file[at + 3];
    blocks.push_back(b);
    at += 4 + b.length;
    // The walk stops at the last-flagged block, or when fewer than 4 header bytes remain.
    if (b.last) break;
  }
  return blocks;
}

size_t FirstFrameOffset(const std::vector<uint8_t>& file) {
  const auto blocks = FlacBlocks(file);
  if (blocks.empty()) return 0;
  // Without blocks, the result is 0.
  return blocks.back().offset + 4 + blocks.back().length;
}

std::vector<std::string> FlacComments(const std::vector<uint8_t>& file, std::string* vendor) {
  std::vector<std::string> comments;
  for (const FlacBlock& b : FlacBlocks(file)) {
    // Only the first comment block (type 4) is read; its lengths are little-endian, unlike the
    // big-endian block header.
    if (b.type != 4) continue;
    size_t at = b.offset + 4;
    const auto le32 = [&file](size_t p) {
      return uint32_t{file[p]} | (uint32_t{file[p + 1]} << 8) | (uint32_t{file[p + 2]} << 16) |
             (uint32_t{file[p + 3]} << 24);
    };
    const uint32_t vlen = le32(at);
    if (vendor != nullptr) *vendor = std::string(file.begin() + at + 4, file.begin() + at + 4 + vlen);
    at += 4 + vlen;
    const uint32_t count = le32(at);
    at += 4;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t len = le32(at);
      comments.emplace_back(file.begin() + at + 4, file.begin() + at + 4 + len);
      at += 4 + len;
    }
    break;
  }
  return comments;
}

}  // namespace zelvo::testing
