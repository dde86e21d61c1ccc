/*
 * Redraws a one-line bar in place on a terminal. Update redraws only when the percent changes.
 * Finish clears any drawn bar through Abandon and then prints the summary, which is all a
 * non-terminal output gets.
 */
#include "ConsoleProgress.h"

#include <algorithm>

namespace zelvo::cli {

namespace {
constexpr int kBarWidth = 30;
}

void TConsoleProgress::Start(const std::string& Label) {
  FLabel = Label;
  // -2 matches neither 0 nor the unknown -1, so the Update(0) below always draws on a terminal.
  FLast = -2;
  Update(0);
}

void TConsoleProgress::Update(int Percent) {
  if (!FTerminal || Percent == FLast) return;
  FLast = Percent;
  std::string bar(kBarWidth, ' ');
  if (Percent >= 0) {
    const int filled = std::clamp(Percent, 0, 100) * kBarWidth / 100;
    std::fill(bar.begin(), bar.begin() + filled, '#');
    std::fprintf(FOut, "\r[%s] %3d%%  %s", bar.c_str(), std::clamp(Percent, 0, 100), FLabel.c_str());
  } else {
    std::fprintf(FOut, "\r[%s]  ...  %s", bar.c_str(), FLabel.c_str());
  }
  std::fflush(FOut);
  FDrawn = true;
}

void TConsoleProgress::Abandon() {
  if (FTerminal && FDrawn) {
    std::fputs("\r\033[K", FOut);
    std::fflush(FOut);
  }
  FDrawn = false;
}

void TConsoleProgress::Finish(const std::string& Summary) {
  Abandon();
  std::fprintf(FOut, "%s\n", Summary.c_str());
  std::fflush(FOut);
}

}  // namespace zelvo::cli
