// zelvo-flac encode IN.wav OUT.flac [BLOCKSIZE] | decode IN.flac OUT.wav: WAV to FLAC
// through TWaveIn and TFLACOut (set as the conversion run sets FLACOut1: level 5 with
// 4096-frame blocks unless a block size is given), or FLAC to WAV through TFLACIn and
// TWaveOut, on the pipeline's own worker thread. For the benchmarks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Au_Classes.h"
#include "Au_FLAC.h"
#include "Au_Wave.h"
#include "../BenchDriver.h"

using namespace zelvo;

using bench::RunToEnd;

int main(int argc, char** argv) {
  const bool encode = argc >= 2 && std::strcmp(argv[1], "encode") == 0;
  const bool decode = argc >= 2 && std::strcmp(argv[1], "decode") == 0;
  if (!((encode && (argc == 4 || argc == 5)) || (decode && argc == 4))) {
    std::fprintf(stderr, "usage: zelvo-flac encode IN.wav OUT.flac [BLOCKSIZE] | decode IN.flac OUT.wav\n");
    return 2;
  }
  if (encode) {
    TWaveIn in;
    in.SetFileName(argv[2]);
    TFLACOut out;
    out.SetCompressionLevel(5);
    out.SetBlockSize(argc == 5 ? static_cast<uint16_t>(std::atoi(argv[4])) : 4096);
    out.SetInput(&in);
    out.SetFileName(argv[3]);
    return RunToEnd(out, "zelvo-flac");
  }
  TFLACIn in;
  in.SetFileName(argv[2]);
  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(argv[3]);
  return RunToEnd(out, "zelvo-flac");
}
