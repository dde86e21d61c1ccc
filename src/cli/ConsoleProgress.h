#pragma once
#include <cstdio>
#include <string>

namespace zelvo::cli {

// Shows how far a conversion is: a bar redrawn in place on a terminal, nothing in between
// on anything else (a pipe or a file gets only the final line).
class TConsoleProgress {
 public:
  TConsoleProgress(std::FILE* Out, bool Terminal) : FOut(Out), FTerminal(Terminal) {}

  void Start(const std::string& Label);
  // Percent is 0..100, or -1 when the length of the source is unknown.
  void Update(int Percent);
  // Closes the bar; Summary is the final line.
  void Finish(const std::string& Summary);
  // Clears the bar before an error message is printed.
  void Abandon();

 private:
  std::FILE* FOut;
  bool FTerminal;
  bool FDrawn = false;
  int FLast = -2;
  std::string FLabel;
};

}  // namespace zelvo::cli
