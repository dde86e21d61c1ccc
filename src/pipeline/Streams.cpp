/*
 * Implements the base stream's size query and exact-count helpers on top of the virtual Read,
 * Write and Seek, and a memory stream backed by a byte vector. Its position never goes below zero
 * but may lie past the end.
 */
#include "Streams.h"

#include <algorithm>
#include <cstring>

#include "AuException.h"

namespace zelvo {

// Seeks to the end and back, so it works for any stream whose Seek returns positions.
int64_t TStream::Size() {
  const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // A short transfer raises, and a Count of zero or less does nothing.
  if (Count > 0 && Read(Buffer, Count) != Count) throw EAuException("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EAuException("Stream write error");
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const int64_t size = Size();
  // A position past the end, which Seek allows, reads nothing.
  if (Count <= 0 || FPos >= size) return 0;
  const int64_t n = std::min(Count, size - FPos);
  std::memcpy(Buffer, FData.data() + FPos, static_cast<size_t>(n));
  FPos += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t end = FPos + Count;
  // resize zero-fills any gap: with size 4 and position 10, writing 2 bytes gives size 12 with
  // bytes 4 to 9 zero.
  if (end > Size()) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPos, Buffer, static_cast<size_t>(Count));
  FPos = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == TSeekOrigin::soCurrent) base = FPos;
  if (Origin == TSeekOrigin::soEnd) base = Size();
  FPos = std::max<int64_t>(0, base + Offset);
  return FPos;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
  // Shrinking pulls the position back to the new end.
  FPos = std::min(FPos, Size());
}

}  // namespace zelvo
