#pragma once
// Tag texts are bounded: a value of a hundred megabytes would be copied through every step
// of a conversion and written into the target whole.
#include <cstddef>

#include "TagValue.h"

namespace zelvo {

// The most a text value holds: 64 KiB (ANSI bytes, or UTF-16 code units times two).
inline constexpr size_t kTagTextLimitBytes = 64 * 1024;
// How a run words it when some text was shortened.
inline constexpr const char* kTagTextShortenedWarning = "a tag text longer than 64 KiB was shortened";

// Value, or a text value shortened to the limit at a character boundary (no UTF-8 sequence
// and no surrogate pair cut in two). Shortened says whether it was cut.
TTagValue CapTagText(const TTagValue& Value, bool& Shortened);

}  // namespace zelvo
