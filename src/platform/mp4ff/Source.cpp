#include "Source.h"

#include <algorithm>
#include <cstring>

namespace zelvo::mp4 {

namespace {
// Enough for the header boxes of most files in one read.
constexpr size_t kWindowSize = 64 * 1024;
// Large blocks arrive in pieces of this size, so a count the file does not back costs at most
// one piece of memory.
constexpr size_t kPieceSize = 1 << 20;
}  // namespace

bool TSource::MoveTo(uint64_t Target) {
  if (FPosKnown && FPos == Target) return true;
  // The callback answers with the new position (its low 32 bits), 0 on an error.
  const uint32_t reached = FCallbacks.seek(FCallbacks.user_data, Target);
  if (reached != static_cast<uint32_t>(Target)) {
    FPosKnown = false;
    return false;
  }
  FPos = Target;
  FPosKnown = true;
  return true;
}

int64_t TSource::ReadHere(uint8_t* Buffer, size_t Count) {
  size_t total = 0;
  while (total < Count) {
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(Count - total, UINT32_MAX));
    const uint32_t got = FCallbacks.read(FCallbacks.user_data, Buffer + total, want);
    if (got > want) {  // a callback that overstates: where the stream is now is unknown
      FPosKnown = false;
      return -1;
    }
    if (got == 0) break;
    total += got;
    FPos += got;
  }
  return static_cast<int64_t>(total);
}

bool TSource::FillWindow(uint64_t Offset) {
  FWindow.clear();
  if (!MoveTo(Offset)) return false;
  FWindow.resize(kWindowSize);
  const int64_t got = ReadHere(FWindow.data(), FWindow.size());
  FWindow.resize(got > 0 ? static_cast<size_t>(got) : 0);
  FWindowStart = Offset;
  return got > 0;
}

bool TSource::ReadAt(uint64_t Offset, uint8_t* Buffer, size_t Count) {
  if (!Usable()) return false;
  const auto inWindow = [&] {
    return Offset >= FWindowStart && Offset - FWindowStart <= FWindow.size() &&
           Count <= FWindow.size() - (Offset - FWindowStart);
  };
  if (Count > kWindowSize / 2) {
    if (!MoveTo(Offset)) return false;
    return ReadHere(Buffer, Count) == static_cast<int64_t>(Count);
  }
  if (!inWindow() && !FillWindow(Offset)) return false;
  if (!inWindow()) return false;
  if (Count > 0) std::memcpy(Buffer, FWindow.data() + (Offset - FWindowStart), Count);
  return true;
}

bool TSource::ReadBlock(uint64_t Offset, uint64_t Count, uint64_t Limit, std::vector<uint8_t>& Bytes) {
  Bytes.clear();
  if (Count > Limit) return false;
  if (Count <= kWindowSize / 2) {
    Bytes.resize(static_cast<size_t>(Count));
    if (!ReadAt(Offset, Bytes.data(), Bytes.size())) {
      Bytes.clear();
      return false;
    }
    return true;
  }
  if (!Usable() || !MoveTo(Offset)) return false;
  while (Bytes.size() < Count) {
    const size_t have = Bytes.size();
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(Count - have, kPieceSize));
    Bytes.resize(have + piece);
    if (ReadHere(Bytes.data() + have, piece) != static_cast<int64_t>(piece)) {
      Bytes.clear();
      Bytes.shrink_to_fit();
      return false;
    }
  }
  return true;
}

bool TSource::ReadDirect(uint64_t Offset, uint8_t* Buffer, uint32_t Count) {
  if (!Usable() || !MoveTo(Offset)) return false;
  return ReadHere(Buffer, Count) == static_cast<int64_t>(Count);
}

}  // namespace zelvo::mp4
