// zelvo-wav2mp3 IN.wav OUT.mp3 [KBPS [s|j|d|m]]: encodes a WAV file to MP3 through TWaveIn and
// TMP3Out on the pipeline's worker thread, as the converter does. For the benchmarks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Au_Classes.h"
#include "Au_LAME.h"
#include "Au_Wave.h"
#include "../BenchDriver.h"

using namespace zelvo;

namespace {

TMP3BitRate BitRateFor(int kbps) {
  for (int i = 0; i < 16; ++i) {
    const auto value = static_cast<TMP3BitRate>(i);
    if (MP3BitRateKbps(value) == static_cast<uint32_t>(kbps)) return value;
  }
  return TMP3BitRate::mbr128;
}

TMP3Mode ModeFor(char letter) {
  switch (letter) {
    case 'j': return TMP3Mode::mmJointStereo;
    case 'd': return TMP3Mode::mmDual;
    case 'm': return TMP3Mode::mmMono;
    default: return TMP3Mode::mmStereo;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: zelvo-wav2mp3 IN.wav OUT.mp3 [KBPS [s|j|d|m]]\n");
    return 2;
  }
  TWaveIn in;
  in.SetFileName(argv[1]);
  TMP3Out out;
  out.SetInput(&in);
  out.SetFileName(argv[2]);
  out.SetBitRate(BitRateFor(argc > 3 ? std::atoi(argv[3]) : 128));
  out.SetMode(ModeFor(argc > 4 ? argv[4][0] : 's'));
  return bench::RunToEnd(out, "zelvo-wav2mp3");
}
