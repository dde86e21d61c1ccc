#pragma once
// What the reader fuzz targets share: the input as a whole file in memory, reading a reader
// dry while touching every block it hands out, and one probe-and-read run that ends the way
// the converter ends a run whatever fails on the way.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "Au_Classes.h"

namespace zelvo::fuzz {

// The fuzz input as a file the reader reads from its start.
inline void LoadFile(TMemoryStream& file, const uint8_t* data, size_t size) {
  file.Write(data, static_cast<int64_t>(size));
  file.Seek(0, TSeekOrigin::soBeginning);
}

// Reads up to maxReads blocks of request bytes, or until the reader has no more.
inline void Drain(TAuInput& in, uint32_t request, int maxReads = 100000) {
  for (int guard = 0; guard < maxReads; ++guard) {
    uint8_t* p = nullptr;
    uint32_t n = request;
    in.GetData(p, n);
    if (n == 0) break;
    volatile uint8_t sink = p[0] ^ p[n - 1];  // touch both ends of what is handed out
    (void)sink;
  }
}

// A sample number in 0..total chosen by the input's last two bytes (size >= 2).
inline int64_t ChosenSample(const uint8_t* data, size_t size, int64_t total) {
  return ((int64_t{data[size - 1]} << 8) | data[size - 2]) % (total + 1);
}

// probe() looks the file over and says whether it is one to read; then Init, read(), Flush.
// Damaged data ends the reading with an error and closing must still work; a run that
// failed to start is ended too.
template <class Probe, class Read>
void ProbeAndRead(TAuInput& in, Probe probe, Read read) {
  try {
    if (!probe()) return;
    in.Init();
    try {
      read();
    } catch (const std::exception&) {
    }
    in.Flush();
  } catch (const std::exception&) {
    in.Flush();
  }
}

}  // namespace zelvo::fuzz
