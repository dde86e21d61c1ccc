// zelvo-aac2wav IN.m4a|IN.mp4|IN.aac OUT.wav: MP4 (through TMP4In) or a raw AAC stream
// (through TAACIn) to WAV through TWaveOut, on the pipeline's own worker thread. For the
// benchmarks.
#include <cstdio>
#include <string>

#include "Au_AAC.h"
#include "Au_Classes.h"
#include "Au_Wave.h"
#include "../BenchDriver.h"

using namespace zelvo;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zelvo-aac2wav IN.m4a|IN.mp4|IN.aac OUT.wav\n");
    return 2;
  }
  const std::string source = argv[1];
  TMP4In mp4;
  TAACIn aac;
  TAuTaggedFileIn& in = source.ends_with(".aac") ? static_cast<TAuTaggedFileIn&>(aac) : mp4;
  in.SetFileName(source);
  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(argv[2]);
  return bench::RunToEnd(out, "zelvo-aac2wav");
}
