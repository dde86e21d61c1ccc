#pragma once
// What a conversion run tells its front: the window maps these to its widgets, the command
// line to its display.
#include <cstddef>
#include <string>
#include <vector>

namespace zelvo {

// The entry's status icon: 0 waiting, 1 being converted, 2 finished; failed and skipped
// entries get their own marks, never the finished one, and so does a file converted only
// as far as its source could be decoded (the text says why).
enum class TEntryStatus {
  esWaiting = 0, esConverting = 1, esFinished = 2, esFailed = 3, esSkipped = 4, esWarning = 5
};

// How a run ended; the front words it.
enum class TRunState { rsStopped, rsFinished };

enum class TFileOutcome { foConverted, foFailed, foSkipped, foStopped };

// One file as it starts.
struct TFileJob {
  size_t Index = 0;          // position in the list
  size_t Lane = 0;           // which set of components converts it
  std::string Source;
  // The extension of the format the source is read as: its own, or the one its content
  // names (".opus" for an Opus stream saved as ".ogg").
  std::string SourceType;
  std::string Target;        // the name it gets when it succeeds
  double AudioSeconds = 0;   // length of the source (0 when unknown)
  std::string Description;   // "2.0 s, 44100 Hz, 24-bit stereo"
};

// One file as it ends.
struct TFileResult {
  size_t Index = 0;
  std::string Source;
  std::string Target;        // empty when none was chosen
  TFileOutcome Outcome = TFileOutcome::foFailed;
  std::string Error;         // one line naming the file and the reason
  // For a converted file something was left out of: a source that ended early or was damaged
  // part-way (what could be decoded was converted), a tag text shortened to 64 KiB, a picture
  // over the size limit, tags that could not be carried. One line naming the file, the reasons
  // joined by "; ". Empty otherwise.
  std::string Warning;
  double Seconds = 0;        // wall time the file took
  double AudioSeconds = 0;
  std::string Description;
  // Tags and pictures of the source the target did not get ("ALBUMARTIST", "PICTURE:Front
  // Cover"): those its format cannot hold, and an oversized picture (which also gives a Warning).
  // Not a warning by itself: the front shows it as a note.
  std::vector<std::string> Dropped;
};

struct TRunSummary {
  size_t Total = 0;
  size_t Converted = 0;
  size_t Failed = 0;
  size_t Skipped = 0;
  size_t Stopped = 0;        // files whose conversion a stop cut short
  bool WasStopped = false;
};

// Every method runs on the main thread. Defaults do nothing.
class TRunObserver {
 public:
  virtual ~TRunObserver() = default;
  // The window's two states: converting (true) and idle (false).
  virtual void ConvertingStateChanged(bool /*Converting*/) {}
  virtual void EntryStatusChanged(size_t /*Index*/, TEntryStatus /*Status*/, const std::string& /*Error*/) {}
  // The file now being converted, by its name without the folder; told as each file starts.
  virtual void CurrentFileChanged(const std::string& /*FileName*/) {}
  // The share of the list done (0..100, truncated), told after a file ends while more remain.
  virtual void OverallPercentChanged(int /*Percent*/) {}
  // The run has ended: stopped, or (after that) finished with Failed files that failed.
  virtual void RunStateChanged(TRunState /*State*/, size_t /*Failed*/) {}
  // The per-file gauge, 0..100, told only when it really changes.
  virtual void FileGaugeChanged(int /*Value*/) {}
  virtual void OverallGaugeChanged(int /*Value*/, int /*Maximum*/) {}
  virtual void FileStarted(const TFileJob& /*Job*/) {}
  // Percent is the output's progress: 0..100, or -1 when the source's size is unknown.
  virtual void FileProgress(const TFileJob& /*Job*/, int /*Percent*/) {}
  virtual void FileFinished(const TFileResult& /*Result*/) {}
  virtual void OpenFolderRequested(const std::string& /*Folder*/) {}
  virtual void RunEnded(const TRunSummary& /*Summary*/) {}
};

}  // namespace zelvo
