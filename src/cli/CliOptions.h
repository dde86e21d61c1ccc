#pragma once
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConversionRun.h"
#include "FormatRegistry.h"

namespace zelvo::cli {

// What the command line asks for, in the run's own terms.
struct TCliOptions {
  std::vector<std::string> Sources;  // files and folders
  std::string Output;                // --output FILE: the target of a single source
  std::string OutputDir;             // -o DIR
  bool NextToSource = false;         // --next-to-source (also the default without -o)
  const TFormatDescriptor* Format = &DefaultTargetFormat();
  bool FormatGiven = false;
  unsigned BitRateKbps = 320;
  TChannelMode Channels = TChannelMode::cmStereo;
  TNamingRule Naming = TNamingRule::nrOriginal;
  std::optional<TExistingTarget> OnExist;  // unset: the default for the kind of target
  TTagCopy Tags = TTagCopy::tcAll;
  bool Recursive = false;
  size_t Jobs = 0;                   // 0: one per core
  bool Json = false;
  bool Quiet = false;                // -q: errors only
  bool DryRun = false;               // list the targets, convert nothing
  size_t ShardIndex = 1;             // --shard K/N: the K-th (from 1) of N parts
  size_t ShardCount = 1;
  bool Help = false;
  bool Version = false;
};

// A command line that cannot be followed; the message is one line, without the program name.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name with the usual conventions: "--" ends the
// options, "--opt=VALUE", "-xVALUE" and grouped short options ("-rj2") are accepted, options
// may follow the sources. "-o PATH" names the target file (as --output) when PATH ends in an
// audio target's extension and is not a folder, and the output folder otherwise.
// Raises EUsageError.
TCliOptions ParseCommandLine(const std::vector<std::string>& Args);

// The --help text.
std::string UsageText(const std::string& Program);

}  // namespace zelvo::cli
