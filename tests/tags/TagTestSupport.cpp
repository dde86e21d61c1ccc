/*
 * Builds raw bytes for the tag tests: it joins byte vectors, turns text into bytes, makes
 * deterministic pseudo-random data and lays out an ID3v2 header and frames field by field, while
 * Fd closes a descriptor along with its owner.
 */
#include "TagTestSupport.h"

namespace zelvo::test {

// Mode 0644 only applies when the flags create a file.
Fd::Fd(const std::string& path, int flags) : fd_(::open(path.c_str(), flags, 0644)) {}
Fd::~Fd() {
  // A failed open leaves -1, and -1 is not closed.
  if (fd_ >= 0) ::close(fd_);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Pattern(size_t count, unsigned seed) {
  Bytes out(count);
  // With seed 0 the state still starts at 1, and each byte is the top eight bits of one linear
  // congruential step.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(x >> 24);
  }
  return out;
}

Bytes Id3v2Header(int version, int revision, int flags, uint32_t size) {
  // The size goes out as four 7-bit groups, highest first, so a size of 200 gives 0, 0, 1, 0x48.
  return {'I', 'D', '3', static_cast<unsigned char>(version), static_cast<unsigned char>(revision),
          static_cast<unsigned char>(flags), static_cast<unsigned char>((size >> 21) & 0x7F),
          static_cast<unsigned char>((size >> 14) & 0x7F), static_cast<unsigned char>((size >> 7) & 0x7F),
          static_cast<unsigned char>(size & 0x7F)};
}

Bytes Frame34(const std::string& id, const Bytes& data) {
  const auto n = static_cast<uint32_t>(data.size());
  Bytes out = Text(id);
  // The size is four big-endian bytes, followed by two zero flag bytes, so 300 gives 00 00 01 2C.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(n >> s));
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes Frame2(const std::string& id, const Bytes& data) {
  const auto n = static_cast<uint32_t>(data.size());
  Bytes out = Text(id);
  // The size is three big-endian bytes and there are no flag bytes.
  for (int s = 16; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(n >> s));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace zelvo::test
