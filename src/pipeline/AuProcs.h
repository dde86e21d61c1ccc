#pragma once
#include <cstdint>
#include <string>

namespace zelvo {

// The part of S before / after the first C; empty when C does not occur.
std::string TextBefore(char C, const std::string& S);
std::string TextAfter(char C, const std::string& S);

// In-place float to 32-bit integer samples: ByteCount div 8 (resp. div 4) values, the k-th
// written at the k-th 32-bit slot of the same buffer.
void PackFloat64ToInt32(void* Buffer, int32_t ByteCount);
void PackFloat32ToInt32(void* Buffer, int32_t ByteCount);

// 16-byte identifier equality.
bool SameGuid(const void* A, const void* B);

}  // namespace zelvo
