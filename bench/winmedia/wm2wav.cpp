// zelvo-wm2wav IN OUT: decodes an MP3 (TMP3In) or WMA (TWMIn) file into a WAV file through
// the pipeline's own worker thread, as the converter does. For the benchmarks.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "Au_Classes.h"
#include "Au_Wave.h"
#include "Au_WinMedia.h"
#include "Au_smpeg.h"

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
  bool done = false, failed = false;
  out.SetOnThreadException([&](TComponent*) { failed = true; });
  out.SetOnDone([&](TComponent*) { done = true; });
  out.Run();
  PumpUntil([&] { return done; }, std::chrono::hours(1));
  if (failed || !done) {
    std::fprintf(stderr, "zelvo-wm2wav: %s\n", out.ExceptionMessage().c_str());
    return 1;
  }
  return 0;
}
