#pragma once
// What zelvo-convert writes to its standard streams: names made harmless for a terminal and
// for line-based readers, and writes that are checked, so results that could not be written
// never pass for results delivered.
#include <cstdio>
#include <string>

namespace zelvo::cli {

// Control characters and the backslash escaped as ls -b shows them ("\n", "\t", "\033",
// "\\"), so a name can neither steer the terminal nor split a line. Other bytes stay.
std::string EscapeControls(const std::string& Text);

// Remembers the first failed write of the standard streams.
class TWriteCheck {
 public:
  // Flushes Stream and records a failure (of this or an earlier write to it).
  void Flush(std::FILE* Stream);
  bool Failed() const { return FErrno != 0; }
  // Which stream failed and why, e.g. "standard output: No space left on device".
  std::string Message() const;

 private:
  int FErrno = 0;
  std::FILE* FStream = nullptr;
};

}  // namespace zelvo::cli
