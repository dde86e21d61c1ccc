#pragma once
// A read-only view of a stream with parts of it replaced, for handing a library a source
// whose oversized tag is swapped for a copy within bounds (BoundedId3v2.h): everything else
// reads as the source's own bytes, only at offsets moved by the difference.
#include <cstdint>
#include <string>
#include <vector>

#include "BoundedId3v2.h"
#include "Streams.h"

namespace zelvo {

// Bytes [At, At + Removed) of the source read as Inserted.
struct TSplice {
  uint64_t At = 0;
  uint64_t Removed = 0;
  std::string Inserted;
};

// Reads at offsets of Stream (moving its position); a failed read reads nothing.
TReadAt ReadAtOf(TStream& Stream);

class TSplicedStream : public TStream {
 public:
  // Splices in order of At, none overlapping another or reaching past the source's end. The
  // source must outlive the view and not be read by anyone else meanwhile (the view moves its
  // position).
  TSplicedStream(TStream& Source, std::vector<TSplice> Splices);
  TSplicedStream(const TSplicedStream&) = delete;
  TSplicedStream& operator=(const TSplicedStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FSize); }
  // The view cannot be written: both raise EAuException.
  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t NewSize) override;

 private:
  // A stretch of the view: Length bytes from the source at SourceAt, or from Splice's text.
  struct TPiece {
    uint64_t Start = 0, Length = 0;
    uint64_t SourceAt = 0;
    const TSplice* Splice = nullptr;
  };

  TStream& FSource;
  std::vector<TSplice> FSplices;
  std::vector<TPiece> FPieces;
  uint64_t FSize = 0, FPos = 0;
};

}  // namespace zelvo
