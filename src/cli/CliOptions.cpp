#include "CliOptions.h"

namespace zelvo::cli {

TCliOptions ParseCommandLine(const std::vector<std::string>& Args) {
  TCliOptions o;
  bool optionsEnded = false;
  bool outputSeen = false;
  auto setOutput = [&](const std::string& value) {
    if (outputSeen) throw EUsageError("--output is given more than once");
    if (value.empty()) throw EUsageError("--output needs a file name");
    outputSeen = true;
    o.Output = value;
  };
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      o.Sources.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "-h" || a == "--help") {
      o.Help = true;
    } else if (a == "--version") {
      o.Version = true;
    } else if (a == "-o" || a == "--output") {
      if (i + 1 >= Args.size()) throw EUsageError(a + " needs a file name");
      setOutput(Args[++i]);
    } else if (a.rfind("--output=", 0) == 0) {
      setOutput(a.substr(9));
    } else if (a.rfind("-o", 0) == 0 && a.size() > 2 && a[1] == 'o') {
      setOutput(a.substr(2));
    } else {
      throw EUsageError("unknown option " + a);
    }
  }
  if (o.Help || o.Version) return o;
  if (o.Sources.empty()) throw EUsageError("no source file given");
  if (!outputSeen) throw EUsageError("no target given (--output FILE)");
  if (o.Sources.size() > 1) throw EUsageError("--output names the target of a single source");
  return o;
}

std::string UsageText(const std::string& Program) {
  return "Usage: " + Program + " SOURCE.wav --output TARGET.wav\n"
         "Converts a WAV file (PCM, IEEE float or extensible) into a PCM WAV file.\n"
         "\n"
         "Options:\n"
         "  -o, --output FILE   the file to write; an existing file is replaced only\n"
         "                      when the conversion succeeds\n"
         "  -h, --help          show this help\n"
         "      --version       show the version\n"
         "\n"
         "Exit status: 0 done, 1 the conversion failed, 2 the command line is wrong.\n";
}

}  // namespace zelvo::cli
