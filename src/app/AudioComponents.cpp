/*
 * Gives the window's own WAV reader and writer their fixed settings once, when the component set
 * is built: no looping, start sample 0, PCM output with non-MS headers, rewriting any existing
 * target.
 */
#include "AudioComponents.h"

namespace zelvo {

TAudioComponents::TAudioComponents() {
  WaveIn1.SetName("WaveIn1");
  WaveIn1.SetLoop(false);
  WaveIn1.SetStartSample(0);
  WaveIn1.SetEndSample(-1);

  WaveOut1.SetName("WaveOut1");
  WaveOut1.SetWavType(TWavType::wtPCM);
  WaveOut1.SetBlockSize(512);
  WaveOut1.SetCreateNonMsHeaders(true);
  WaveOut1.SetFileMode(TFileOutputMode::foRewrite);
  WaveOut1.SetShareMode(0);
}

TAudioComponents::~TAudioComponents() = default;

}  // namespace zelvo
