#pragma once
#include <memory>
// The conversion run: the listed files converted one after another (or, with several sets
// of components, several at a time), each with the settings current when it starts. The
// window's handlers and the command line drive it; it reports through a TRunObserver and
// knows nothing of widgets. Everything here runs on the main thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ConverterComponents.h"
#include "OutputNaming.h"
#include "RunObserver.h"
#include "TagTransfer.h"
#include "TargetFiles.h"

namespace zelvo {

// What to do when the name a target would get is taken.
enum class TExistingTarget {
  etRename,     // write under a free name "name (1).ext"
  etSkip,       // leave the file out
  etOverwrite,  // replace it, unless it is a source of the run or a target the run wrote
};

// Which of the source's tags a target gets.
enum class TTagCopy {
  tcAll,    // every tag and picture the target's format can hold
  tcBasic,  // artist, title, album, genre, year and track
  tcNone,   // none
};

// The controls a file reads when it starts.
struct TRunSettings {
  const TFormatDescriptor* Format = &DefaultTargetFormat();  // an item of the format list
  unsigned BitRateKbps = 320;                                 // within the target format's BitRates
  TChannelMode Channels = TChannelMode::cmStereo;
  std::string OutputFolder;        // the folder edit's text
  bool SaveToSourceFolder = false; // "Сохранять в папку с исходными аудиофайлами"
  TNamingRule Naming = TNamingRule::nrOriginal;
  bool OpenFolderAtEnd = true;     // "Открыть папку с файлами по окончании"
  TExistingTarget OnExist = TExistingTarget::etOverwrite;
  // Whether the partly written target of a stopped file is left under its name (the
  // window) or removed (the command line).
  bool KeepStoppedTargets = true;
  TTagCopy Tags = TTagCopy::tcAll;
  // How many of the run's sets of components convert at once, read when the run starts;
  // 0: all of them. With one, the run goes file by file (the window's default).
  size_t Lanes = 0;
};

struct TRunEntry {
  std::string Path;
  std::string TitleText;  // "Artist - Title", the list's "Название" column
  std::string Target;     // a target named outright; empty: named by the naming rule
  // A folder of its own for the target, instead of the run's output folder (which it is
  // under, made when the file's turn comes); empty: the run's. Not used next to the source.
  std::string OutputFolder{};
};

// The gauges of the status group and the current file's name, as the run last set them.
// File by file, the overall gauge counts the files (its maximum is the number of entries);
// with several files at once it counts their work, 100 per file (an ended file is done, a
// converting one as far as its output got), and the file gauge and the name follow the file
// that started last.
struct TRunGauges {
  std::string CurrentFile;  // the name of the file being converted, without the folder
  int FileGauge = 0;
  int OverallGauge = 0;
  int OverallMaximum = 0;
};

// A set of components at work.
struct TLaneView {
  bool Busy = false;
  TFileJob Job;
  int Percent = 0;       // the output's progress, -1 when unknown
  double Elapsed = 0;    // seconds since the file started
};

class TConversionRun {
 public:
  // The run uses the components, never owns them; they must outlive it. With WireEvents
  // the run sets every output's OnDone and OnProgress to OutputDone and OutputProgress;
  // a front that names its own handlers sets them itself and calls those two.
  TConversionRun(std::vector<TConverterComponents*> Lanes, TRunObserver& Observer,
                 bool WireEvents = true);
  ~TConversionRun();
  TConversionRun(const TConversionRun&) = delete;
  TConversionRun& operator=(const TConversionRun&) = delete;

  // Another set of components, for runs that convert several files at once. Only between
  // runs; wired like the others.
  void AddLane(TConverterComponents& Components);

  const TRunSettings& Settings() const { return FSettings; }
  void SetSettings(const TRunSettings& Value) { FSettings = Value; }
  // When set, each file asks it for the settings as it starts (the window's controls).
  void SetSettingsSource(std::function<TRunSettings()> Source) { FSettingsSource = std::move(Source); }

  const std::vector<TRunEntry>& Entries() const { return FEntries; }
  // Taken at Start; the list must not change during a run.
  void SetEntries(std::vector<TRunEntry> Value) { FEntries = std::move(Value); }

  // "Конвертировать": starts a run from the first entry. Returns false, changing nothing,
  // when the list is empty or the folder edit names no existing folder.
  bool Start();
  // Starts entry Index on a lane; false when the file ended at once (failed or skipped).
  // Raises "Component is Busy" while the lane is converting.
  bool ConvertFile(size_t Lane, size_t Index);
  // OnProgress of the outputs: stops the output when a stop was asked for, else moves
  // the per-file gauge.
  void OutputProgress(TComponent* Sender);
  // OnDone of the outputs: ends the file and starts the next one, or ends the run.
  void OutputDone(TComponent* Sender);
  // "Остановить": the run ends now; a converting output stops at its next progress event.
  void StopConvert();
  // Stops every converting output at once (synchronously) and ends the run.
  void StopNow();

  // Between Start and the end of the run (or a stop).
  bool Converting() const { return FConverting; }
  // Whether any output of the run is still converting (also after a stop).
  bool Busy() const;
  size_t LaneCount() const { return FLanes.size(); }
  // How many lanes the current (or last) run keeps busy.
  size_t LanesInUse() const { return FLanesInUse; }
  TLaneView Lane(size_t Index) const;

  int CurrentIndex() const { return FCurrentIndex; }
  bool StopFlag() const { return FStopFlag; }
  const std::string& OutputFolder() const { return FOutputFolder; }
  TAuFileIn* CurrentInput() const { return FCurrentInput; }
  const TRunGauges& Gauges() const { return FGauges; }
  TEntryStatus Status(size_t Index) const;
  const std::string& ErrorText(size_t Index) const;
  const TRunSummary& Summary() const { return FSummary; }

 private:
  struct TLaneState {
    TConverterComponents* Components = nullptr;
    TAuFileOut* Output = nullptr;
    TAuInput* Reader = nullptr;  // the source's reader, whose warning the result carries
    bool Busy = false;
    TFileJob Job;
    bool TagsShortened = false;  // a tag text of the source was cut to the limit
    TPartFile Part;            // the temporary file being written
    bool Replace = false;      // the target may replace the file that has its name
    std::optional<TFileId> Replacing;  // that file, as it was when the file started
    TExistingTarget OnExist = TExistingTarget::etRename;
    bool KeepWhenStopped = true;
    std::optional<TTagTarget> CarryTags;  // set: the tag transfer step runs for this file
    std::chrono::steady_clock::time_point Started;
    int Percent = 0;  // the furthest progress of the file, 0..100
    size_t StartOrder = 0;  // files started in this run before this one, and it
  };

  // Several files convert at once in this run.
  bool Several() const { return FLanesInUse > 1; }
  void WireLane(TConverterComponents& Components);

  TRunSettings CurrentSettings() const;
  TLaneState* LaneOf(TComponent* Sender);
  void FillLanes();
  void StartNextOnLane(size_t Lane);
  // With several lanes: when the file shown has ended, shows the converting file that
  // started last (its name and its progress).
  void FollowLatestFile();
  // With several lanes: the overall gauge and the share done from the work of every file.
  void ShowWork();
  // Ends a file that never started converting.
  void EndAtOnce(size_t Index, const std::string& Source, const std::string& Target,
                 TFileOutcome Outcome, const std::string& Error);
  // Ends the lane's file after its output finished or was stopped.
  void EndLaneFile(TLaneState& Lane, bool Stopped);
  // Carries the source's whole tag set onto the lane's finished temporary file: fills
  // Result.Dropped, adds what was left out for another reason to Warnings; "" or the error
  // line when the file could not be saved.
  std::string CarryLaneTags(TLaneState& Lane, TFileResult& Result, std::vector<std::string>& Warnings);
  void Record(const TFileResult& Result);
  void StopLaneNow(TLaneState& Lane);
  // A stopped file's partial target is kept (where the settings say so) unless it would
  // replace a file that was there before the run: that file stays as it was.
  static bool KeepsStoppedTarget(const TLaneState& Lane) { return Lane.KeepWhenStopped && !Lane.Replace; }
  void SettleStoppedLanes();
  void ApplyStop(bool Finishing = false);
  void FinishRun();

  // Target names.
  std::string Key(const std::string& Path) const;
  bool Reserved(const std::string& Path) const;
  bool Protected(const std::string& Path) const;
  std::string FreeName(const std::string& Path) const;
  // Where the lane's temporary file went: its target (or a free name), nowhere because the
  // name was taken and taken names are skipped, or nowhere because of an error.
  enum class TPlacement { plPlaced, plSkipped, plFailed };
  struct TPlaceResult {
    TPlacement Placement = TPlacement::plPlaced;
    std::string Error;  // the one-line reason of plFailed
  };
  // Moves the lane's temporary file to its target (or a free name).
  TPlaceResult PlaceTarget(TLaneState& Lane);

  void SetFileGauge(int Value);
  void SetOverallGauge(int Value);
  void SetEntryStatus(size_t Index, TEntryStatus Status, const std::string& Error);

  std::vector<TLaneState> FLanes;
  TRunObserver& FObserver;
  bool FWired;
  // Handlers already taken by the event thread may still reach the main thread after this
  // run is gone (a file that finished just as the run was interrupted); they hold this
  // token weakly and do nothing once it has expired.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  TRunSettings FSettings;
  std::function<TRunSettings()> FSettingsSource;
  std::vector<TRunEntry> FEntries;
  std::vector<TEntryStatus> FStatus;
  std::vector<std::string> FErrors;

  int FCurrentIndex = 0;
  bool FStopFlag = false;
  std::string FOutputFolder;
  TAuFileIn* FCurrentInput = nullptr;
  bool FConverting = false;
  size_t FNext = 0;
  std::string FLastTarget;
  TRunGauges FGauges;
  TRunSummary FSummary;

  std::set<TFileId> FSourceIds;
  std::set<TFileId> FWrittenIds;
  std::set<std::string> FReserved;
  // With several lanes, the names of the files that ended stay taken for the rest of the run
  // whether or not a target was placed, so no name depends on which file ended first.
  std::set<std::string> FGiven;
  size_t FLanesInUse = 1;
  size_t FStarts = 0;  // files started on a lane in this run
  std::optional<size_t> FShownLane;  // the lane whose file the name and the file gauge show
  int FSharePercent = -1;            // the share of the run last told, with several lanes
  std::set<std::string> FSwept;  // folders cleared of orphaned temporary files this run
};

}  // namespace zelvo
