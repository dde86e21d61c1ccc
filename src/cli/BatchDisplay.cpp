/*
 * Prints a conversion run's progress and results in one of four modes. Each finished file's line
 * goes through Print, which erases the live block, writes the line and draws the block again, so
 * in live mode the block stays under the finished lines. The block has one line per busy lane and
 * a total line. The total's share, speed and time left come from the bytes and audio seconds of
 * ended files plus the partial progress of running ones. Watch has to come first for those numbers
 * to mean anything. Finish draws the last total once and sets FFinished, after which no block is
 * drawn again.
 */
#include "BatchDisplay.h"

#include <locale.h>
#include <wchar.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "JsonLine.h"
#include "OutputNaming.h"

namespace zelvo::cli {

namespace {

// Characters inside the brackets of the total bar: at 50% the first 12 are '#'.
constexpr int kBarWidth = 24;
// Least time between two redraws that Refresh is not forced to make.
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

// Rounds to the nearest second: 65.4 gives "1:05" and 3725 gives "1:02:05". A negative or infinite
// value, such as TotalLine's -1 for a time left not yet known, gives "--:--".
std::string Clock(double Seconds) {
  if (!std::isfinite(Seconds) || Seconds < 0) return "--:--";
  const auto s = static_cast<long>(Seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

std::string Speed(double AudioSeconds, double WallSeconds) {
  // No speed in the first twentieth of a second or without audio, where the ratio would be
  // meaningless or huge. Example: 180 audio seconds in 60 wall seconds give "3.0x".
  if (WallSeconds <= 0.05 || AudioSeconds <= 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.1fx", AudioSeconds / WallSeconds);
  return text;
}

// The terminal columns a character takes (wcwidth: two for East Asian wide ones, none for
// combining marks), measured under a UTF-8 character type whatever the process's locale.
int CharacterColumns(char32_t Character) {
  // Made once for the process. If the system has no C.UTF-8 locale, every character counts as one
  // column.
  struct TUtf8Locale {
    locale_t Handle = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    ~TUtf8Locale() {
      if (Handle != nullptr) ::freelocale(Handle);
    }
  };
  static const TUtf8Locale utf8;
  if (utf8.Handle == nullptr) return 1;
  // uselocale changes only this thread's locale, and the previous one is put back right after the
  // measurement.
  const locale_t previous = ::uselocale(utf8.Handle);
  const int columns = ::wcwidth(static_cast<wchar_t>(Character));
  ::uselocale(previous);
  // wcwidth gives -1 for characters it cannot print, and those are counted as one column.
  return columns < 0 ? 1 : columns;
}

// Cut UTF-8 text to what fits in Columns terminal columns, never inside a character.
std::string FitColumns(const std::string& Text, size_t Columns) {
  size_t used = 0;
  for (size_t i = 0; i < Text.size();) {
    const auto lead = static_cast<unsigned char>(Text[i]);
    // Sequence length from the lead byte. A stray continuation byte or an invalid lead counts as a
    // one-byte character, so the scan always moves forward.
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. A
    // sequence cut short by the end of the text is decoded from the bytes that are there.
    char32_t character = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < Text.size(); ++k)
      character = (character << 6) | (static_cast<unsigned char>(Text[i + k]) & 0x3F);
    const auto columns = static_cast<size_t>(CharacterColumns(character));
    // Example: with 5 columns, "ab漢字" keeps a and b (2 columns) and 漢 (4). 字 would make 6, so
    // "ab漢" is returned.
    if (used + columns > Columns) return Text.substr(0, i);
    used += columns;
    i += length;
  }
  return Text;
}

}  // namespace

TBatchDisplay::TBatchDisplay(TDisplayMode Mode, std::FILE* Out, std::FILE* Err, std::string Program)
    : FMode(Mode), FOut(Out), FErr(Err), FProgram(std::move(Program)) {
  // FLastDraw starts at now, so the first unforced Refresh waits a full interval.
  FStart = FLastDraw = std::chrono::steady_clock::now();
}

void TBatchDisplay::Watch(const TConversionRun& Run, std::vector<int64_t> SourceBytes,
                          std::vector<size_t> BatchIndices) {
  FRun = &Run;
  FSourceBytes = std::move(SourceBytes);
  FBatchIndices = std::move(BatchIndices);
  FTotalBytes = 0;
  // A negative size counts as zero in the total and in ended bytes. FStart restarts here, so
  // elapsed time is measured from Watch.
  for (int64_t b : FSourceBytes) FTotalBytes += std::max<int64_t>(b, 0);
  FStart = std::chrono::steady_clock::now();
}

size_t TBatchDisplay::Width() const {
  winsize ws{};
  // One column short of the terminal, so a full line never reaches the last column. 79 is used
  // when Out is not a terminal or is 10 columns or fewer.
  if (::ioctl(::fileno(FOut), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col - 1;
  return 79;
}

void TBatchDisplay::Print(std::FILE* Stream, const std::string& Line) {
  // The block is erased before writing to either stream, so the line takes the block's place on a
  // shared terminal.
  ClearBlock();
  // Names in the line come from the file system: shown escaped, never as control codes.
  std::fprintf(Stream, "%s\n", EscapeControls(Line).c_str());
  FWrites.Flush(Stream);
  if (FMode == TDisplayMode::dmLive) DrawBlock(false);
}

void TBatchDisplay::Error(const std::string& Line) { Print(FErr, FProgram + ": " + Line); }

// Forced, so a newly started file's lane shows at once.
void TBatchDisplay::FileStarted(const TFileJob&) { Refresh(true); }

void TBatchDisplay::FileFinished(const TFileResult& Result) {
  ++FEnded;
  // Every ended file adds its bytes, whatever its outcome. Only converted ones add audio seconds,
  // which feed the speed.
  if (Result.Index < FSourceBytes.size()) FEndedBytes += std::max<int64_t>(FSourceBytes[Result.Index], 0);
  if (Result.Outcome == TFileOutcome::foConverted) FEndedAudio += Result.AudioSeconds;
  if (FMode == TDisplayMode::dmJson) {
    // A file's place in the whole batch when BatchIndices covers it, otherwise its index in this
    // run.
    const size_t index = Result.Index < FBatchIndices.size() ? FBatchIndices[Result.Index] : Result.Index;
    std::fprintf(FOut, "%s\n", JsonResultLine(Result, index).c_str());
    FWrites.Flush(FOut);
    // The JSON line goes to Out, and the error and warning also go to Err as text.
    if (Result.Outcome == TFileOutcome::foFailed) Error(Result.Error);
    if (!Result.Warning.empty()) Error("warning: " + Result.Warning);
    return;
  }
  if (FMode == TDisplayMode::dmQuiet) {
    if (Result.Outcome == TFileOutcome::foFailed) Error(Result.Error);
    if (!Result.Warning.empty()) Error("warning: " + Result.Warning);
    return;
  }
  switch (Result.Outcome) {
    case TFileOutcome::foConverted:
      Print(FOut, Result.Source + " -> " + Result.Target + " (" + Result.Description + ")");
      // Converted, but the target lacks part of the source (it ended early, a tag was cut): said so.
      if (!Result.Warning.empty()) Error("warning: " + Result.Warning);
      break;
    case TFileOutcome::foSkipped:
      Print(FOut, Result.Error);
      break;
    case TFileOutcome::foFailed:
      Error(Result.Error);
      break;
    // Nothing for a stopped file; Finish reports how many there were.
    case TFileOutcome::foStopped:
      break;
  }
}

std::string TBatchDisplay::LaneLine(const TLaneView& Lane) const {
  char percent[16];
  // A negative percent means progress not yet known and is shown as " ...".
  if (Lane.Percent < 0) {
    std::snprintf(percent, sizeof percent, " ...");
  } else {
    std::snprintf(percent, sizeof percent, "%3d%%", std::clamp(Lane.Percent, 0, 100));
  }
  // Example: a 200 s file at 25% has 50 audio seconds done; after 10 s that shows "5.0x".
  const double done = Lane.Percent > 0 ? Lane.Job.AudioSeconds * Lane.Percent / 100.0 : 0.0;
  const std::string speed = Speed(done, Lane.Elapsed);
  return std::string("  ") + percent + "  " + EscapeControls(FileNamePart(Lane.Job.Source)) +
         (speed.empty() ? "" : "  " + speed);
}

std::string TBatchDisplay::TotalLine(bool Complete) const {
  double doneBytes = static_cast<double>(FEndedBytes);
  double doneAudio = FEndedAudio;
  if (FRun != nullptr) {
    for (size_t i = 0; i < FRun->LaneCount(); ++i) {
      const TLaneView lane = FRun->Lane(i);
      // Only busy lanes with some progress add a share of their file's bytes and audio.
      if (!lane.Busy || lane.Percent <= 0) continue;
      const double fraction = std::min(lane.Percent, 100) / 100.0;
      if (lane.Job.Index < FSourceBytes.size())
        doneBytes += fraction * static_cast<double>(std::max<int64_t>(FSourceBytes[lane.Job.Index], 0));
      doneAudio += fraction * lane.Job.AudioSeconds;
    }
  }
  // The share is weighed by bytes, not by files. Example: 100 MB in all, 40 MB ended, and one lane
  // at 50% of 20 MB give 50%.
  double fraction = FTotalBytes > 0 ? doneBytes / static_cast<double>(FTotalBytes) : 0.0;
  if (Complete) fraction = 1.0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
  // Time left extrapolates the elapsed time: 60 s at 25% gives 180 s, "3:00 left". Below half a
  // percent it stays unknown.
  const double left = fraction > 0.005 ? elapsed * (1.0 - fraction) / fraction : -1.0;
  std::string bar(kBarWidth, ' ');
  std::fill(bar.begin(), bar.begin() + static_cast<long>(fraction * kBarWidth), '#');
  char head[64];
  std::snprintf(head, sizeof head, "[%s] %3d%%  %zu/%zu files", bar.c_str(),
                static_cast<int>(fraction * 100.0), FEnded, FSourceBytes.size());
  std::string line = head;
  const std::string speed = Speed(doneAudio, elapsed);
  if (!speed.empty()) line += "  " + speed;
  line += Complete ? "  " + Clock(elapsed) + " elapsed" : "  " + Clock(left) + " left";
  return line;
}

void TBatchDisplay::ClearBlock() {
  if (FDrawnLines == 0) return;
  // Clears the cursor's line, then moves up and clears each further line. The cursor ends at the
  // start of the block's first line.
  std::fputs("\r\033[K", FOut);
  for (size_t i = 1; i < FDrawnLines; ++i) std::fputs("\033[1A\r\033[K", FOut);
  // Before anything is written to the other stream of the same terminal.
  FWrites.Flush(FOut);
  FDrawnLines = 0;
}

void TBatchDisplay::DrawBlock(bool Complete) {
  // Only live mode draws, and nothing is drawn once Finish has run.
  if (FMode != TDisplayMode::dmLive || FRun == nullptr || FFinished) return;
  const size_t width = Width();
  std::vector<std::string> lines;
  // The completed form is the total line alone.
  if (!Complete)
    for (size_t i = 0; i < FRun->LaneCount(); ++i)
      if (const TLaneView lane = FRun->Lane(i); lane.Busy) lines.push_back(LaneLine(lane));
  lines.push_back(TotalLine(Complete));
  std::string text = "\r";
  // Each line is cut to the width so none wraps; a wrapped line would take two rows while
  // FDrawnLines counts one, and ClearBlock would leave part of it.
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + FitColumns(lines[i], width);
  std::fputs(text.c_str(), FOut);
  FWrites.Flush(FOut);
  FDrawnLines = lines.size();
  FLastDraw = std::chrono::steady_clock::now();
}

void TBatchDisplay::Refresh(bool Force) {
  if (FMode != TDisplayMode::dmLive) return;
  // Unforced calls closer together than kRedrawEvery do nothing.
  if (!Force && std::chrono::steady_clock::now() - FLastDraw < kRedrawEvery) return;
  ClearBlock();
  DrawBlock(false);
}

void TBatchDisplay::Finish(const TRunSummary& Summary, bool Interrupted) {
  if (FMode == TDisplayMode::dmLive) {
    ClearBlock();
    if (!Interrupted) {
      DrawBlock(true);
      // The newline keeps the final total on screen, and FDrawnLines 0 keeps later output from
      // erasing it.
      std::fputs("\n", FOut);
      FWrites.Flush(FOut);
      FDrawnLines = 0;
    }
  }
  // Set after the final draw, so the Error call below and any later Print draw no block.
  FFinished = true;
  if (Interrupted) {
    // Files counted in no outcome never started: 10 in all, 3 converted, 1 failed, 0 skipped and 2
    // stopped leave 4.
    const size_t notStarted = Summary.Total - Summary.Converted - Summary.Failed - Summary.Skipped - Summary.Stopped;
    Error("interrupted: " + std::to_string(Summary.Converted) + " converted, " +
          std::to_string(Summary.Failed) + " failed, " + std::to_string(Summary.Stopped) +
          " stopped (unfinished targets removed), " + std::to_string(notStarted) + " not started");
    return;
  }
  // The summary line appears only in live and plain modes and only for more than one file.
  if (FMode == TDisplayMode::dmJson || FMode == TDisplayMode::dmQuiet || Summary.Total <= 1) return;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", elapsed);
  std::fprintf(FOut, "%zu converted, %zu failed, %zu skipped in %s s\n", Summary.Converted, Summary.Failed,
               Summary.Skipped, seconds);
  FWrites.Flush(FOut);
}

}  // namespace zelvo::cli
