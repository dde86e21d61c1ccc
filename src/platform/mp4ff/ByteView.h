#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace zelvo::mp4 {

// Big-endian fields of a box's payload, read with bounds: a read past the end yields 0 and
// marks the view as overrun, so a parser reads a whole record and checks once.
class TByteView {
 public:
  TByteView() = default;
  explicit TByteView(std::span<const uint8_t> Bytes) : FBytes(Bytes) {}

  size_t Size() const { return FBytes.size(); }
  size_t Position() const { return FPos; }
  size_t Left() const { return FPos <= FBytes.size() ? FBytes.size() - FPos : 0; }
  bool Overrun() const { return FOverrun; }

  uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
  uint32_t U24() { return static_cast<uint32_t>(Take(3)); }
  uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
  uint64_t U64() { return Take(8); }
  void Skip(size_t Count) {
    if (Count > Left()) {
      FOverrun = true;
      FPos = FBytes.size();
    } else {
      FPos += Count;
    }
  }
  // The next Count bytes (fewer, and overrun, when the view ends first).
  std::span<const uint8_t> Bytes(size_t Count) {
    const size_t n = Count <= Left() ? Count : Left();
    if (n < Count) FOverrun = true;
    const std::span<const uint8_t> part = FBytes.subspan(FPos, n);
    FPos += n;
    return part;
  }
  std::span<const uint8_t> Rest() { return Bytes(Left()); }

 private:
  uint64_t Take(size_t Count) {
    if (Count > Left()) {
      FOverrun = true;
      FPos = FBytes.size();
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < Count; ++i) value = value << 8 | FBytes[FPos + i];
    FPos += Count;
    return value;
  }

  std::span<const uint8_t> FBytes;
  size_t FPos = 0;
  bool FOverrun = false;
};

// A big-endian 32-bit field at an index of a table held in memory (the caller checks bounds).
inline uint32_t BigEndian32(const uint8_t* Bytes) {
  return static_cast<uint32_t>(Bytes[0]) << 24 | static_cast<uint32_t>(Bytes[1]) << 16 |
         static_cast<uint32_t>(Bytes[2]) << 8 | Bytes[3];
}

inline uint64_t BigEndian64(const uint8_t* Bytes) {
  return static_cast<uint64_t>(BigEndian32(Bytes)) << 32 | BigEndian32(Bytes + 4);
}

}  // namespace zelvo::mp4
