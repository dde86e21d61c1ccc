#include "Subprocess.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace zelvo::testing {

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string InRefereeLocale(const std::string& command) {
  // LC_ALL outranks every LC_* and LANG the caller has; a subshell keeps it to this command.
  return "export LC_ALL=C.UTF-8; " + command;
}

std::string RunCommand(const std::string& command, int* exitStatus) {
  std::string output;
  FILE* pipe = ::popen(InRefereeLocale(command).c_str(), "r");
  if (pipe == nullptr) {
    if (exitStatus != nullptr) *exitStatus = -1;
    return output;
  }
  std::array<char, 65536> chunk{};
  size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
  const int status = ::pclose(pipe);
  if (exitStatus != nullptr) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

bool Sh(const std::string& command) {
  // Braces, so that every part of a compound command is silenced, not only the last.
  return std::system(("{ " + InRefereeLocale(command) + "; } >/dev/null 2>&1").c_str()) == 0;
}

std::string ShText(const std::string& command, int* exitStatus) {
  return RunCommand("{ " + command + "; } 2>/dev/null", exitStatus);
}

}  // namespace zelvo::testing
