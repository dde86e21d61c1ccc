#pragma once
// zelvo-convert --serve: the sources played one after another as one live WMA stream.
#include <string>
#include <vector>

namespace zelvo::cli {

// Whether the arguments ask for the stream (they name --serve).
bool IsServeCommand(const std::vector<std::string>& Args);
// Runs the stream until its end or Ctrl-C; the exit status (0, 1 failed to serve, 2 wrong
// command line, 130 interrupted).
int RunServeMode(const std::vector<std::string>& Args, const char* Program);
// The --help lines of the stream.
std::string ServeUsageText();

}  // namespace zelvo::cli
