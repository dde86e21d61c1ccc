#pragma once
#include <cstdint>

namespace zelvo::mp4 {

// The name of a genre number of the gnre item (the ID3v1 number plus one); nullptr when the
// number names none.
const char* GenreName(uint32_t Number);

}  // namespace zelvo::mp4
