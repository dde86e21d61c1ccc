// Feeds arbitrary bytes to the raw AAC reader as a whole file: its own buffer handling
// (ID3v2 skipping, trailing tags, the ADTS bitrate scan, ADIF headers) and libfaad.so.2's
// decoding of whatever follows.
#include <cstddef>
#include <cstdint>

#include "Au_AAC.h"
#include "Au_Classes.h"
#include "FuzzReading.h"

using namespace zelvo;
using namespace zelvo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream file;
  LoadFile(file, data, size);
  static TAACIn in;
  in.SetStream(&file);
  ProbeAndRead(
      in,
      [&] {
        if (!in.Valid()) return false;
        volatile int32_t sink = in.Bitrate() + static_cast<int32_t>(in.Channels());
        (void)sink;
        return true;
      },
      [&] { Drain(in, size > 0 ? 500 + data[0] * 16 : 1001); });
  in.SetStream(nullptr);
  return 0;
}
