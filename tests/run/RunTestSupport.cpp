/*
 * Builds sources with sox, drives a TConversionRun to its end by pumping the main-thread queue on
 * the calling thread, and converts single files with a run of their own; ConvertOne depends on
 * RunToEnd, and both only work when the run's queued work is processed here.
 */
#include "RunTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "MainThreadQueue.h"

namespace zelvo::test {

// md5sum reads stdin here, so its output names no file and two sums of the same content compare
// equal.
std::string Md5(const std::string& path) { return ShText("md5sum < " + Q(path)); }

void MakeTone(const std::string& path, double seconds, int channels, int rate) {
  // A failing ASSERT_TRUE only returns from MakeTone; the calling test carries on, marked as
  // failed.
  ASSERT_TRUE(Sh("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
                 Q(path) + " synth " + std::to_string(seconds) + " sine 440 sine 660"))
      << path;
}

bool RunToEnd(TConversionRun& Run) {
  // Waiting for both conditions keeps results from being read while output is still busy; false
  // means the 240-second limit ran out.
  return PumpUntil([&] { return !Run.Converting() && !Run.Busy(); }, std::chrono::seconds(240));
}

std::string ConvertOne(const std::string& Source, const std::string& Format, const std::string& Folder,
                       unsigned BitRateKbps) {
  std::filesystem::create_directories(Folder);
  TConverterComponents components;
  TRunObserver observer;
  TConversionRun run({&components}, observer);
  TRunSettings settings;
  settings.Format = TargetFormatByName(Format);
  settings.BitRateKbps = BitRateKbps;
  settings.OutputFolder = Folder;
  settings.OpenFolderAtEnd = false;
  run.SetSettings(settings);
  run.SetEntries({TRunEntry{Source, "", ""}});
  if (!run.Start()) return "the run did not start";
  EXPECT_TRUE(RunToEnd(run));
  // Entry 0 is the only entry; "not finished" covers an unfinished entry with no error text, as
  // after a timeout.
  if (run.Status(0) == TEntryStatus::esFinished) return "";
  return run.ErrorText(0).empty() ? "not finished" : run.ErrorText(0);
}

std::vector<TRunEntry> EntriesFor(const std::vector<std::string>& Paths) {
  std::vector<TRunEntry> entries;
  // " - " is the title an untagged file would produce, which the naming rules turn back into the
  // source's own name.
  for (const auto& p : Paths) entries.push_back({p, " - ", {}});
  return entries;
}

}  // namespace zelvo::test
