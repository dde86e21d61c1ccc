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

// The whole "LIST" chunk (id, size, "INFO" and the entries above, the track under both
// ids) for the fields of Tags that are set, texts in UTF-8 with a terminating NUL, each cut
// to kInfoTextLimit bytes at a character boundary so the chunk stays within the first 4 KiB
// of the file; empty when no field is set.
inline constexpr size_t kInfoTextLimit = 500;
std::vector<uint8_t> MakeInfoList(const TCommonTags& Tags);

}  // namespace zelvo
