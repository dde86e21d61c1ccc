#pragma once
#include <cmath>
#include <cstdint>

namespace zelvo {

// Nearest integer, halves to even (the default floating-point rounding mode), never
// std::round, which rounds halves away from zero.
inline int64_t RoundHalfEven(double x) { return static_cast<int64_t>(std::nearbyint(x)); }
inline int64_t RoundHalfEven(long double x) { return static_cast<int64_t>(std::nearbyintl(x)); }

}  // namespace zelvo
