/*
 * Reads and writes little-endian 16- and 32-bit fields at byte offsets, and appends them or text;
 * offset access is unchecked, so o plus the field width must not exceed the size.
 */
#pragma once
// Little-endian fields of hand-made or inspected file bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::testing {

using Bytes = std::vector<uint8_t>;

inline uint32_t U32At(const Bytes& b, size_t o) {
  // The top byte is widened first: shifted as an int, a byte of 0x80 or more would overflow past
  // bit 31.
  return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
}
inline uint16_t U16At(const Bytes& b, size_t o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }
inline void Put32At(Bytes& b, size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16At(Bytes& b, size_t o, uint16_t v) {
  b[o] = static_cast<uint8_t>(v);
  b[o + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Append(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
inline void Append32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Append16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace zelvo::testing
