// Feeds arbitrary bytes to the WAV reader as a whole file (every kind: PCM, float,
// extensible, IMA and MS ADPCM, tag-85 data through the stand-in ACM): probe, read it all
// with an odd request size, then start again half-way in and read a few blocks.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "Au_Classes.h"
#include "Au_Wave.h"
#include "FuzzReading.h"

using namespace zelvo;
using namespace zelvo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream file;
  LoadFile(file, data, size);
  {
    TWaveIn in;
    in.SetStream(&file);
    if (in.Valid()) {
      in.Channels();
      in.TotalTime();
      const int64_t total = in.TotalSamples();
      try {
        in.Init();
        Drain(in, 16383, 100000);
        in.Flush();
        in.SetStartSample(total > 2 ? total / 2 : 0);
        in.Init();
        Drain(in, 4096, 4);
        in.Flush();
      } catch (const std::exception&) {
      }
    }
  }
  return 0;
}
