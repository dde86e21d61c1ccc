// zelvo-convert: converts a WAV file on the command line through the audio pipeline.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "CliOptions.h"
#include "ConsoleProgress.h"
#include "WaveConversion.h"

namespace {

std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int) { gInterrupted = true; }

}  // namespace

int main(int argc, char** argv) {
  using namespace zelvo::cli;
  const std::string program = "zelvo-convert";
  TCliOptions options;
  try {
    options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EUsageError& e) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), e.what(), program.c_str());
    return 2;
  }
  if (options.Help) {
    std::fputs(UsageText(program).c_str(), stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("%s (Zelvo Audio Converter) %s\n", program.c_str(), ZELVO_VERSION);
    return 0;
  }
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  TConsoleProgress progress(stdout, ::isatty(STDOUT_FILENO) != 0);
  const TConversionResult r = ConvertWaveFile(options.Sources[0], options.Output, progress, gInterrupted);
  if (!r.Ok) {
    progress.Abandon();
    std::fprintf(stderr, "%s: %s\n", program.c_str(), r.Message.c_str());
    return r.Interrupted ? 130 : 1;
  }
  progress.Finish(r.Message);
  return 0;
}
