// zelvo-wm2wav IN OUT: decodes an MP3 (TMP3In) or WMA (TWMIn) file into a WAV file through
// the pipeline's own worker thread, as the converter does. For the benchmarks.
#include <cstdio>
#include <memory>
#include <string>

#include "Au_Classes.h"
#include "Au_Wave.h"
#include "Au_WinMedia.h"
#include "Au_smpeg.h"
#include "../BenchDriver.h"

using namespace zelvo;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zelvo-wm2wav IN.mp3|IN.wma OUT.wav\n");
    return 2;
  }
  const std::string source = argv[1];
  const bool mp3 = source.size() > 4 && source.compare(source.size() - 4, 4, ".mp3") == 0;
  std::unique_ptr<TWMIn> in = mp3 ? std::make_unique<TMP3In>() : std::make_unique<TWMIn>();
  in->SetFileName(source);
  TWaveOut out;
  out.SetInput(in.get());
  out.SetFileName(argv[2]);
  return bench::RunToEnd(out, "zelvo-wm2wav");
}
