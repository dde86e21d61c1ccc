#pragma once
#include <atomic>
#include <string>

#include "ConsoleProgress.h"

namespace zelvo::cli {

struct TConversionResult {
  bool Ok = false;
  bool Interrupted = false;
  std::string Message;  // why it failed, or the summary of what was written
};

// Converts one WAV source into a PCM WAV target through the pipeline (TWaveIn -> TWaveOut,
// events pumped on this thread). The target is written under a temporary name beside it and
// takes its place only when the run succeeded, so a failed or interrupted conversion leaves
// neither a half-written target nor a damaged earlier file of that name. The source is only
// read. Setting Interrupted stops the run.
TConversionResult ConvertWaveFile(const std::string& Source, const std::string& Target,
                                  TConsoleProgress& Progress, const std::atomic<bool>& Interrupted);

}  // namespace zelvo::cli
