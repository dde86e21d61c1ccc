#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo::cli {

// What the command line asks for.
struct TCliOptions {
  std::vector<std::string> Sources;
  std::string Output;  // --output FILE: the target of a single source
  bool Help = false;
  bool Version = false;
};

// A command line that cannot be followed; the message is one line, without the program name.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. "--" ends the options; "--output=FILE" and
// "-oFILE" are accepted forms. Raises EUsageError.
TCliOptions ParseCommandLine(const std::vector<std::string>& Args);

// The --help text.
std::string UsageText(const std::string& Program);

}  // namespace zelvo::cli
