#pragma once
#include <cstdint>
#include <vector>

#include "CommonTags.h"

namespace zelvo {

// Copies the text fields of a RIFF "LIST"/"INFO" chunk body into Tags: INAM title, IART
// artist, IPRD album, IGNR genre, ICRD year, ITRK (or IPRT) track. Texts are UTF-8 when
// they are well-formed UTF-8 (as current tools write them), else the ANSI code page.
// Other list types and malformed entries are passed over; nothing is read outside Body.
void ReadInfoList(const std::vector<uint8_t>& Body, TCommonTags& Tags);

}  // namespace zelvo
