#include "AuProcs.h"

#include <cmath>
#include <cstring>

namespace zelvo {
namespace {

int32_t FloatToInt32(long double x) {
  if (x >= 1.0L) return 2147483647;
  if (x <= -1.0L) return -2147483647 - 1;
  // NaN compares false with everything above; a file may hold it, and it has no integer.
  if (x == 0.0L || std::isnan(x)) return 0;
  return static_cast<int32_t>(std::floor(x * 2147483647.0L));
}

}  // namespace

std::string TextBefore(char C, const std::string& S) {
  const auto p = S.find(C);
  return p == std::string::npos ? std::string() : S.substr(0, p);
}

std::string TextAfter(char C, const std::string& S) {
  const auto p = S.find(C);
  return p == std::string::npos ? std::string() : S.substr(p + 1);
}

void PackFloat64ToInt32(void* Buffer, int32_t ByteCount) {
  auto* bytes = static_cast<unsigned char*>(Buffer);
  const int32_t n = ByteCount / 8;
  // Slot k (4 bytes at 4k) never overtakes source k (8 bytes at 8k), so in-place is safe.
  for (int32_t k = 0; k < n; ++k) {
    double x;
    std::memcpy(&x, bytes + 8 * static_cast<size_t>(k), 8);
    const int32_t v = FloatToInt32(x);
    std::memcpy(bytes + 4 * static_cast<size_t>(k), &v, 4);
  }
}

void PackFloat32ToInt32(void* Buffer, int32_t ByteCount) {
  auto* bytes = static_cast<unsigned char*>(Buffer);
  const int32_t n = ByteCount / 4;
  for (int32_t k = 0; k < n; ++k) {
    float x;
    std::memcpy(&x, bytes + 4 * static_cast<size_t>(k), 4);
    const int32_t v = FloatToInt32(x);
    std::memcpy(bytes + 4 * static_cast<size_t>(k), &v, 4);
  }
}

bool SameGuid(const void* A, const void* B) { return std::memcmp(A, B, 16) == 0; }

}  // namespace zelvo
