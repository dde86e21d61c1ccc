// zelvo-vorbis: the Ogg Vorbis components through the pipeline's worker thread, as the
// converter drives them. For the benchmarks.
//   zelvo-vorbis quality KBPS RATE CHANNELS   prints the quality the program picks
//   zelvo-vorbis enc IN.wav OUT.ogg [KBPS]    TWaveIn -> TVorbisOut at that quality
//   zelvo-vorbis dec IN.ogg OUT.wav           TVorbisIn -> TWaveOut
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "Au_Classes.h"
#include "Au_Vorbis.h"
#include "Au_Wave.h"
#include "../BenchDriver.h"

using namespace zelvo;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zelvo-vorbis quality KBPS RATE CHANNELS\n"
               "       zelvo-vorbis enc IN.wav OUT.ogg [KBPS]\n"
               "       zelvo-vorbis dec IN.ogg OUT.wav\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  try {
    if (mode == "quality" && argc == 5) {
      std::printf("%.1f\n", VorbisQualityForBitrate(std::atoi(argv[2]), std::atoi(argv[3]),
                                                    std::atoi(argv[4])));
      return 0;
    }
    if (mode == "enc" && (argc == 4 || argc == 5)) {
      TWaveIn in;
      in.SetFileName(argv[2]);
      TVorbisOut out;
      out.SetCompression(VorbisQualityForBitrate(argc == 5 ? std::atoi(argv[4]) : 128,
                                                 in.SampleRate(), in.Channels()));
      out.SetInput(&in);
      out.SetFileName(argv[3]);
      return bench::RunToEnd(out, "zelvo-vorbis enc");
    }
    if (mode == "dec" && argc == 4) {
      TVorbisIn in;
      in.SetFileName(argv[2]);
      TWaveOut out;
      out.SetInput(&in);
      out.SetFileName(argv[3]);
      return bench::RunToEnd(out, "zelvo-vorbis dec");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvo-vorbis: %s\n", e.what());
    return 1;
  }
  return Usage();
}
