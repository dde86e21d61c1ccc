/*
 * Presents a source stream with splices applied, read-only: the constructor lays out ordered
 * pieces, each a source range or a splice's inserted bytes, and Read copies from them at the
 * current position. A splice starting before the previous one's end is clamped there.
 */
#include "SplicedStream.h"

#include <algorithm>
#include <cstring>

#include "AuException.h"

namespace zelvo {

// Captures Stream by reference; loops since Read may return short counts, and any exception from
// Seek or Read yields zero.
TReadAt ReadAtOf(TStream& Stream) {
  return [&Stream](uint64_t Offset, void* Buffer, size_t Bytes) -> size_t {
    try {
      Stream.Seek(static_cast<int64_t>(Offset), TSeekOrigin::soBeginning);
      size_t done = 0;
      while (done < Bytes) {
        const int64_t got = Stream.Read(static_cast<char*>(Buffer) + done, static_cast<int64_t>(Bytes - done));
        if (got <= 0) break;
        done += static_cast<size_t>(got);
      }
      return done;
    } catch (...) {
      return 0;
    }
  };
}

TSplicedStream::TSplicedStream(TStream& Source, std::vector<TSplice> Splices)
    : FSource(Source), FSplices(std::move(Splices)) {
  const int64_t sourceSize = Source.Size();
  const uint64_t total = sourceSize > 0 ? static_cast<uint64_t>(sourceSize) : 0;
  uint64_t from = 0;  // the source's next byte not yet placed
  // Empty pieces are skipped so every kept piece has positive length and Start values rise
  // strictly, which Read's binary search relies on.
  auto place = [this](TPiece piece) {
    if (piece.Length == 0) return;
    piece.Start = FSize;
    FSize += piece.Length;
    FPieces.push_back(piece);
  };
  for (const TSplice& s : FSplices) {
    // Example: a 100-byte source and a splice at 10 removing 4 and inserting 6 gives source
    // [0,10), 6 inserted bytes, then source [14,100), size 102.
    const uint64_t at = std::clamp(s.At, from, total);
    place(TPiece{0, at - from, from, nullptr});
    place(TPiece{0, s.Inserted.size(), 0, &s});
    from = std::min(total, at + s.Removed);
  }
  place(TPiece{0, total - from, from, nullptr});
}

int64_t TSplicedStream::Read(void* Buffer, int64_t Count) {
  auto* out = static_cast<unsigned char*>(Buffer);
  int64_t done = 0;
  // Finds the last piece starting at or before FPos; a position at or past FSize reads nothing.
  auto piece = std::upper_bound(FPieces.begin(), FPieces.end(), FPos,
                                [](uint64_t pos, const TPiece& p) { return pos < p.Start; });
  if (piece != FPieces.begin()) --piece;
  for (; done < Count && piece != FPieces.end() && FPos < FSize; ++piece) {
    if (FPos >= piece->Start + piece->Length) continue;
    const uint64_t inside = FPos - piece->Start;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(Count - done), piece->Length - inside);
    if (piece->Splice != nullptr) {
      std::memcpy(out + done, piece->Splice->Inserted.data() + inside, static_cast<size_t>(n));
    } else {
      FSource.Seek(static_cast<int64_t>(piece->SourceAt + inside), TSeekOrigin::soBeginning);
      const int64_t got = FSource.Read(out + done, static_cast<int64_t>(n));
      // A failed or short source read ends the call, returning the bytes read so far.
      if (got <= 0) break;
      done += got;
      FPos += static_cast<uint64_t>(got);
      if (static_cast<uint64_t>(got) < n) break;  // the source ended early
      continue;
    }
    done += static_cast<int64_t>(n);
    FPos += n;
  }
  return done;
}

int64_t TSplicedStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                       : Origin == TSeekOrigin::soCurrent ? static_cast<int64_t>(FPos)
                                                          : static_cast<int64_t>(FSize);
  const int64_t to = base + Offset;
  if (to < 0) throw EAuException("Stream seek error");
  // Seeking past FSize is allowed; reads there return zero.
  FPos = static_cast<uint64_t>(to);
  return to;
}

int64_t TSplicedStream::Write(const void*, int64_t) { throw EAuException("Stream write error"); }

void TSplicedStream::SetSize(int64_t) { throw EAuException("Stream write error"); }

}  // namespace zelvo
