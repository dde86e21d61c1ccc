#pragma once
#include <cstdint>
#include <functional>

#include "Source.h"

namespace zelvo::mp4 {

// A box's end when it runs to the end of a file whose size is not known.
constexpr uint64_t kUnknownEnd = UINT64_MAX;

constexpr uint32_t FourCC(const char (&Code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(Code[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(Code[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(Code[2])) << 8 | static_cast<uint8_t>(Code[3]);
}

// A box of the file: where it starts, where its payload starts and where it ends.
struct TBox {
  uint32_t Type = 0;
  uint64_t Start = 0;
  uint64_t PayloadStart = 0;
  uint64_t End = 0;  // kUnknownEnd: up to the end of the file
  uint64_t PayloadSize() const { return End - PayloadStart; }
};

// Calls Visit for each box laid end to end in [Begin, End) until it returns false. A box
// that claims to reach past End is cut at End (the parent decides); a header that does not
// fit, a size smaller than the header or (with TopLevel) a type that is no printable code ends
// the walk. Size 0 means "to End"; size 1, a 64-bit size after the type.
void ForEachBox(TSource& Source, uint64_t Begin, uint64_t End, bool TopLevel,
                const std::function<bool(const TBox&)>& Visit);

// The children of a box (after Skip bytes of its own fields).
inline void ForEachChild(TSource& Source, const TBox& Parent, uint64_t Skip,
                         const std::function<bool(const TBox&)>& Visit) {
  if (Parent.End != kUnknownEnd && Skip > Parent.PayloadSize()) return;
  ForEachBox(Source, Parent.PayloadStart + Skip, Parent.End, false, Visit);
}

}  // namespace zelvo::mp4
