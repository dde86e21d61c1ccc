#pragma once
// Fixtures and referees for the run's tests: the shared helpers under the names these tests
// use, sources made by sox, and an observer that records what the run told its front.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "ConversionRun.h"
#include "TestSupport.h"

namespace zelvo::test {

using testing::FreshTestDir;
using testing::Listing;
using testing::Probe;
using testing::Q;
using testing::Sh;
using testing::ShText;

std::string Md5(const std::string& path);
// A sine tone WAV of the given length made by sox.
void MakeTone(const std::string& path, double seconds, int channels = 2, int rate = 44100);

// Records what the run reports.
struct TRecorder : TRunObserver {
  std::vector<std::string> CurrentFiles, Folders;
  std::vector<int> Percents;
  std::vector<std::pair<TRunState, size_t>> States;
  std::vector<TFileResult> Results;
  std::vector<TFileJob> Started;
  std::map<size_t, int> LastPercent;
  std::vector<bool> StateChanges;
  std::vector<std::pair<int, int>> OverallGauges;
  std::vector<int> FileGauges;
  int Ends = 0;
  TRunSummary LastSummary;

  void ConvertingStateChanged(bool Converting) override { StateChanges.push_back(Converting); }
  void CurrentFileChanged(const std::string& FileName) override { CurrentFiles.push_back(FileName); }
  void OverallPercentChanged(int Percent) override { Percents.push_back(Percent); }
  void RunStateChanged(TRunState State, size_t Failed) override { States.emplace_back(State, Failed); }
  void FileGaugeChanged(int Value) override { FileGauges.push_back(Value); }
  void OverallGaugeChanged(int Value, int Maximum) override { OverallGauges.emplace_back(Value, Maximum); }
  void FileStarted(const TFileJob& Job) override { Started.push_back(Job); }
  void FileProgress(const TFileJob& Job, int Percent) override { LastPercent[Job.Index] = Percent; }
  void FileFinished(const TFileResult& Result) override { Results.push_back(Result); }
  void OpenFolderRequested(const std::string& Folder) override { Folders.push_back(Folder); }
  void RunEnded(const TRunSummary& Summary) override {
    ++Ends;
    LastSummary = Summary;
  }
};

// Pumps the main-thread queue until the run has ended and no output of it is converting.
bool RunToEnd(TConversionRun& Run);

// Converts one file with a run of its own into Folder (made if missing), as the window and
// the command line do; returns the entry's error text ("" when it finished).
std::string ConvertOne(const std::string& Source, const std::string& Format, const std::string& Folder,
                       unsigned BitRateKbps = 320);

// Entries for paths, without title texts.
std::vector<TRunEntry> EntriesFor(const std::vector<std::string>& Paths);

}  // namespace zelvo::test
