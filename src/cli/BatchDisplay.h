#pragma once
// What the command line shows of a run: on a terminal a live block (every running file and
// the whole batch with speed and time left) under the lines of the finished files; plain
// lines, one per file, when the output is not a terminal; JSON lines with --json.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ConversionRun.h"
#include "TerminalText.h"

namespace zelvo::cli {

// dmQuiet: errors only (-q).
enum class TDisplayMode { dmLive, dmPlain, dmJson, dmQuiet };

class TBatchDisplay : public TRunObserver {
 public:
  TBatchDisplay(TDisplayMode Mode, std::FILE* Out, std::FILE* Err, std::string Program);

  // The run to watch, the sizes of its sources in list order (for the time left) and each
  // entry's place in the whole batch (for JSON lines; the entry's own index when empty).
  void Watch(const TConversionRun& Run, std::vector<int64_t> SourceBytes, std::vector<size_t> BatchIndices = {});
  // Redraws the live block when it is due (or now with Force).
  void Refresh(bool Force = false);
  // An error line on the error stream (the live block is moved out of its way).
  void Error(const std::string& Line);
  // The last lines: the summary of a run that was not stopped, or of what a stop left.
  void Finish(const TRunSummary& Summary, bool Interrupted);

  void FileStarted(const TFileJob& Job) override;
  void FileFinished(const TFileResult& Result) override;

  // The first write to the standard streams that failed, if any.
  TWriteCheck& Writes() { return FWrites; }

 private:
  std::string LaneLine(const TLaneView& Lane) const;
  std::string TotalLine(bool Complete) const;
  void ClearBlock();
  void DrawBlock(bool Complete);
  void Print(std::FILE* Stream, const std::string& Line);
  size_t Width() const;

  TDisplayMode FMode;
  std::FILE* FOut;
  std::FILE* FErr;
  std::string FProgram;
  const TConversionRun* FRun = nullptr;
  std::vector<int64_t> FSourceBytes;
  std::vector<size_t> FBatchIndices;
  int64_t FTotalBytes = 0;
  int64_t FEndedBytes = 0;
  double FEndedAudio = 0;
  size_t FEnded = 0;
  size_t FDrawnLines = 0;
  bool FFinished = false;  // the block is not drawn again
  TWriteCheck FWrites;
  std::chrono::steady_clock::time_point FStart;
  std::chrono::steady_clock::time_point FLastDraw;
};

}  // namespace zelvo::cli
