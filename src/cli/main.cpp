// zelvo-convert: converts audio files on the command line through the conversion run, several
// at a time, each with its own set of components.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BatchDisplay.h"
#include "TerminalText.h"
#include "CliOptions.h"
#include "ConversionRun.h"
#include "EntryTitle.h"
#include "MainThreadQueue.h"
#include "ServeMode.h"
#include "Shard.h"
#include "SourceList.h"
#include "TargetPlan.h"
#include "FormatRegistry.h"

namespace {

using namespace zelvo;
using namespace zelvo::cli;

const char* const kProgram = "zelvo-convert";

// The first signal that asked the run to stop (0: none); the exit status is 128 + its number.
std::atomic<int> gStopSignal{0};

extern "C" void OnStopSignal(int signal) {
  int none = 0;
  gStopSignal.compare_exchange_strong(none, signal);
}

// Ctrl-C, kill, a closed terminal or a lost ssh session, and Ctrl-\ all stop the run cleanly:
// unfinished targets are removed rather than left behind as hidden part files.
void CatchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &sa, nullptr);
}

int UsageError(const std::string& Message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, Message.c_str(), kProgram);
  return 2;
}

// A target named outright replaces what is there (once the conversion succeeded); targets
// named by rule get a free name.
TExistingTarget DefaultExistingTargetRule(bool SingleTarget) {
  return SingleTarget ? TExistingTarget::etOverwrite : TExistingTarget::etRename;
}

int64_t FileBytes(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

// The status to exit with once everything is written: a result that could not be written
// makes a run that was fine a failure, said on standard error while that still works.
int AfterWrites(int Status, TWriteCheck& Writes) {
  Writes.Flush(stdout);
  Writes.Flush(stderr);
  if (!Writes.Failed()) return Status;
  std::fprintf(stderr, "%s: %s\n", kProgram, Writes.Message().c_str());
  std::fflush(stderr);
  return Status == 0 ? 1 : Status;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away makes writes fail (and the exit status say so), not the run die
  // in the middle of a target.
  ::signal(SIGPIPE, SIG_IGN);
  if (const std::vector<std::string> args(argv + 1, argv + argc); IsServeCommand(args))
    return RunServeMode(args, kProgram);
  TWriteCheck writes;
  TCliOptions options;
  try {
    options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EUsageError& e) {
    return UsageError(e.what());
  }
  if (options.Help) {
    std::fputs(UsageText(kProgram).c_str(), stdout);
    std::fputs(ServeUsageText().c_str(), stdout);
    return AfterWrites(0, writes);
  }
  if (options.Version) {
    std::printf("%s (Zelvo Audio Converter) %s\n", kProgram, ZELVO_VERSION);
    return AfterWrites(0, writes);
  }
  MarkMainThread();

  // Everything that would make every file fail is said before anything starts.
  if (const std::string problem = TargetFormatProblem(*options.Format); !problem.empty())
    return UsageError("cannot write " + options.Format->Name + " files: " + problem);
  // "out/" and "out" are one folder: no "out//name" in the targets' names.
  while (options.OutputDir.size() > 1 && options.OutputDir.back() == '/') options.OutputDir.pop_back();
  if (!options.OutputDir.empty()) {
    // The output folder is made, with its parents, as its subfolders are; a dry run makes
    // nothing.
    std::error_code made;
    if (!options.DryRun) std::filesystem::create_directories(options.OutputDir, made);
    struct stat st {};
    if (made) return UsageError(options.OutputDir + ": " + made.message());
    if (!options.DryRun && ::stat(options.OutputDir.c_str(), &st) != 0)
      return UsageError(options.OutputDir + ": " + std::strerror(errno));
    if (!options.DryRun && !S_ISDIR(st.st_mode)) return UsageError(options.OutputDir + ": " + std::strerror(ENOTDIR));
  }

  const bool singleTarget = !options.Output.empty();
  TSourceList sources;
  if (singleTarget) {
    sources.Files = options.Sources;
    sources.Subfolders.resize(options.Sources.size());
    sources.Roots.resize(options.Sources.size());
  } else {
    sources = CollectSources(options.Sources, options.Recursive);
  }
  // Several sources into one folder: each folder argument's files go into a folder of its own
  // name there, so two folders' "01 - Intro" stay apart.
  const bool ownFolders = !options.OutputDir.empty() && options.Sources.size() > 1;

  TRunSettings settings;
  settings.Format = options.Format;
  settings.BitRateKbps = options.BitRateKbps;
  settings.Channels = options.Channels;
  settings.OutputFolder = options.OutputDir.empty() ? "." : options.OutputDir;
  settings.SaveToSourceFolder = !singleTarget && options.NextToSource;
  settings.Naming = options.Naming;
  settings.OpenFolderAtEnd = false;
  settings.OnExist = options.OnExist.value_or(DefaultExistingTargetRule(singleTarget));
  settings.KeepStoppedTargets = false;
  settings.Tags = options.Tags;

  std::vector<TRunEntry> entries;
  std::vector<int64_t> sizes;
  std::vector<size_t> batchIndices;  // each entry's place in the whole batch
  for (size_t i = 0; i < sources.Files.size(); ++i) {
    const std::string& path = sources.Files[i];
    if (!InShard(ShardKey(path, sources.Roots[i], sources.Subfolders[i]), options.ShardIndex, options.ShardCount))
      continue;
    TRunEntry e;
    e.Path = path;
    // Found in a subfolder of a folder argument: the target goes into the same subfolder of
    // the output folder, so a converted collection keeps its albums apart.
    std::string subfolder = sources.Subfolders[i];
    if (ownFolders && !sources.Roots[i].empty())
      subfolder = subfolder.empty() ? sources.Roots[i] : sources.Roots[i] + "/" + subfolder;
    if (!options.OutputDir.empty() && !subfolder.empty()) e.OutputFolder = settings.OutputFolder + "/" + subfolder;
    if (settings.Naming != TNamingRule::nrOriginal) e.TitleText = EntryTitleText(path);
    if (singleTarget) e.Target = options.Output;
    entries.push_back(e);
    sizes.push_back(FileBytes(path));
    batchIndices.push_back(i);
  }

  const TDisplayMode mode = options.Json                  ? TDisplayMode::dmJson
                            : options.Quiet                ? TDisplayMode::dmQuiet
                            : ::isatty(STDOUT_FILENO) != 0 ? TDisplayMode::dmLive
                                                           : TDisplayMode::dmPlain;
  TBatchDisplay display(mode, stdout, stderr, kProgram);
  for (const auto& error : sources.Errors) display.Error(error);
  if (entries.empty()) {
    if (sources.Errors.empty() && sources.Files.empty()) {
      std::fprintf(stderr, "%s: no audio files found%s\n", kProgram,
                   sources.SubfoldersLeft ? " (there are subfolders: -r searches them too)" : "");
    }
    return AfterWrites(sources.Errors.empty() ? 0 : 1, display.Writes());
  }
  // Every name is chosen now, in the order of the sources: which conversion ends first does
  // not change them. A skipped one is left to the run, which skips it alike.
  const std::vector<TPlannedTarget> plan = PlanTargets(entries, settings);
  if (options.DryRun) {
    for (const auto& line : DryRunLines(entries, plan)) std::printf("%s\n", EscapeControls(line).c_str());
    return AfterWrites(sources.Errors.empty() ? 0 : 1, display.Writes());
  }
  if (!singleTarget) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (!plan[i].Skipped) entries[i].Target = plan[i].Target;
  }

  size_t jobs = options.Jobs != 0 ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = std::min(jobs, entries.size());
  std::vector<std::unique_ptr<TConverterComponents>> components;
  std::vector<TConverterComponents*> lanes;
  for (size_t i = 0; i < jobs; ++i) {
    components.push_back(std::make_unique<TConverterComponents>());
    lanes.push_back(components.back().get());
  }

  CatchStopSignals();
  bool interrupted = false;
  {
    TConversionRun run(lanes, display);
    run.SetSettings(settings);
    run.SetEntries(std::move(entries));
    display.Watch(run, std::move(sizes), std::move(batchIndices));
    run.Start();
    while (run.Converting() || run.Busy()) {
      if (gStopSignal.load() != 0) {
        interrupted = true;
        run.StopNow();
        break;
      }
      WaitAndCheckSynchronize(std::chrono::milliseconds(100));
      display.Refresh();
    }
    interrupted = interrupted || gStopSignal.load() != 0;
    const TRunSummary summary = run.Summary();
    display.Finish(summary, interrupted);
    if (interrupted) return 128 + gStopSignal.load();
    return AfterWrites(summary.Failed == 0 && sources.Errors.empty() ? 0 : 1, display.Writes());
  }
}
