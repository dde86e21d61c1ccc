// zelvo-wav2wma IN.wav OUT.wma [KBPS]: encodes a WAV file into WMA (TWaveIn into TWMAOut, the
// codec format nearest the bitrate, 128 by default) through the pipeline's own worker
// thread, as the converter does. For the benchmarks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Au_Classes.h"
#include "Au_Wave.h"
#include "Au_WinMedia.h"
#include "../BenchDriver.h"

using namespace zelvo;

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: zelvo-wav2wma IN.wav OUT.wma [KBPS]\n");
    return 2;
  }
  TWaveIn in;
  in.SetFileName(argv[1]);
  TWMAOut out;
  out.SetDesiredBitrate(argc == 4 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 128);
  out.SetInput(&in);
  out.SetFileName(argv[2]);
  return bench::RunToEnd(out, "zelvo-wav2wma");
}
