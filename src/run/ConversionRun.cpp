/*
 * Runs a batch of audio conversions over one or more lanes, each lane a set of components with its
 * own readers and file outputs. Start resets the per-run state and fills the lanes. ConvertFile
 * checks a source, chooses the target name, opens a part file and starts the output. The output's
 * progress and done events come back through OutputProgress and OutputDone; EndLaneFile then
 * carries tags, moves the part file onto the target name and records the result before the lane
 * takes the next entry. FReserved, FGiven, FSourceIds and FWrittenIds keep targets from colliding
 * with each other, with sources and with files written earlier in the run.
 */
#include "ConversionRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "OrphanedParts.h"
#include "OutcomeChecks.h"
#include "TargetInput.h"
#include "TextCap.h"

namespace zelvo {

namespace {

// Seconds are frames over rate; a zero rate or negative frames give 0.0. Example: 441000 frames,
// 44100 Hz, 16-bit, 2 channels gives "10.0 s, 44100 Hz, 16-bit stereo", and 6 channels gives "...,
// 16-bit, 6 channels".
std::string Describe(uint32_t Rate, uint32_t Bits, uint32_t Channels, int64_t Frames) {
  const double seconds = Rate == 0 || Frames < 0 ? 0.0 : static_cast<double>(Frames) / Rate;
  char text[160];
  if (Channels == 1 || Channels == 2) {
    std::snprintf(text, sizeof text, "%.1f s, %u Hz, %u-bit %s", seconds, Rate, Bits,
                  Channels == 1 ? "mono" : "stereo");
  } else {
    std::snprintf(text, sizeof text, "%.1f s, %u Hz, %u-bit, %u channels", seconds, Rate, Bits,
                  Channels);
  }
  return text;
}

// "a WAV file", "an MP3 file", by the extension of the source.
std::string KindOfFile(const std::string& Extension) {
  // Drops the leading dot and upper-cases the rest, so ".ogg" becomes "OGG"; an empty or
  // one-character extension is kept whole.
  std::string kind = Extension.size() > 1 ? Extension.substr(1) : Extension;
  for (char& c : kind)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Letters said by their names ("an MP3", "an OGG"); FLAC is said as a word.
  const bool vowelSound = !kind.empty() && kind != "FLAC" && std::strchr("AEFHILMNORSX", kind[0]) != nullptr;
  // Examples: ".ogg" gives "an OGG file", ".wav" gives "a WAV file" and ".flac" gives "a FLAC
  // file".
  return std::string(vowelSound ? "an " : "a ") + kind + " file";
}

// A converted file's one warning line: the file, then each reason, joined by "; ".
std::string WarningLine(const std::string& Source, const std::vector<std::string>& Reasons) {
  // An empty line is what Record takes as "no warning", which marks the entry finished rather than
  // warned.
  if (Reasons.empty()) return {};
  std::string line = Source + ": ";
  // Example: "x.wav" with {"tags cut", "gap"} gives "x.wav: tags cut; gap".
  for (size_t i = 0; i < Reasons.size(); ++i) line += (i == 0 ? "" : "; ") + Reasons[i];
  return line;
}

// Uses the steady clock, so changes to the wall clock cannot make elapsed times jump or go
// negative.
double SecondsSince(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

}  // namespace

// Only pointers to the components are kept, so they must outlive the run.
TConversionRun::TConversionRun(std::vector<TConverterComponents*> Lanes, TRunObserver& Observer,
                               bool WireEvents)
    : FObserver(Observer), FWired(WireEvents) {
  for (TConverterComponents* c : Lanes) AddLane(*c);
}

void TConversionRun::AddLane(TConverterComponents& Components) {
  // LaneOf hands out pointers into FLanes during a run, and growing the vector could move the
  // lanes under them.
  if (FConverting) throw EAuException("A set of components cannot be added during a run");
  TLaneState lane;
  lane.Components = &Components;
  FLanes.push_back(std::move(lane));
  // Handlers are set only when the run is wired; the destructor clears them under the same flag.
  if (FWired) WireLane(Components);
}

void TConversionRun::WireLane(TConverterComponents& Components) {
  for (TAuOutput* out : Components.Outputs()) {
    // Each handler holds a weak copy of FAlive. Once its owner is released with the run, a late
    // event does nothing instead of calling into a destroyed object.
    const std::weak_ptr<bool> alive = FAlive;
    out->SetOnDone([this, alive](TComponent* Sender) {
      if (!alive.expired()) OutputDone(Sender);
    });
    out->SetOnProgress([this, alive](TComponent* Sender) {
      if (!alive.expired()) OutputProgress(Sender);
    });
  }
}

// Busy lanes are stopped synchronously here, and a stopped target is kept if its lane asks for
// that. Nothing is recorded or reported to the observer.
TConversionRun::~TConversionRun() {
  for (TLaneState& lane : FLanes) {
    if (lane.Busy) {
      lane.Output->Stop(false);
      lane.Busy = false;
      if (KeepsStoppedTarget(lane)) PlaceTarget(lane);
      lane.Part.Discard();
    }
    if (!FWired) continue;
    for (TAuOutput* out : lane.Components->Outputs()) {
      out->SetOnDone(nullptr);
      out->SetOnProgress(nullptr);
    }
  }
}

TRunSettings TConversionRun::CurrentSettings() const {
  // A settings source, when set, wins over FSettings. Start, each file and FinishRun read the
  // settings anew, so a change between files applies to the next one.
  return FSettingsSource ? FSettingsSource() : FSettings;
}

bool TConversionRun::Busy() const {
  return std::any_of(FLanes.begin(), FLanes.end(), [](const TLaneState& l) { return l.Busy; });
}

// An out-of-range or idle lane gives a default view with only Busy set to false. Percent and
// Elapsed are read live.
TLaneView TConversionRun::Lane(size_t Index) const {
  TLaneView view;
  if (Index >= FLanes.size()) return view;
  const TLaneState& lane = FLanes[Index];
  view.Busy = lane.Busy;
  if (!lane.Busy) return view;
  view.Job = lane.Job;
  view.Percent = lane.Output->Progress();
  view.Elapsed = SecondsSince(lane.Started);
  return view;
}

TEntryStatus TConversionRun::Status(size_t Index) const {
  // Indexes beyond the list of the last Start read as waiting.
  return Index < FStatus.size() ? FStatus[Index] : TEntryStatus::esWaiting;
}

const std::string& TConversionRun::ErrorText(size_t Index) const {
  // The static empty string lets an out-of-range index still return a reference.
  static const std::string none;
  return Index < FErrors.size() ? FErrors[Index] : none;
}

// Only busy lanes match, so an event from an output whose file has already ended finds no lane and
// is ignored by its callers.
TConversionRun::TLaneState* TConversionRun::LaneOf(TComponent* Sender) {
  for (TLaneState& lane : FLanes)
    if (lane.Busy && static_cast<TComponent*>(lane.Output) == Sender) return &lane;
  return nullptr;
}

// ---- the run ----

bool TConversionRun::Start() {
  // Ends files still running from a stopped run, so their lanes are free and their results
  // recorded before the counters below are reset.
  SettleStoppedLanes();
  FCurrentIndex = 0;
  FStopFlag = false;
  const TRunSettings settings = CurrentSettings();
  std::error_code ec;
  // No entries, or no existing output folder (checked even when saving beside sources), returns
  // false and nothing reaches the observer.
  if (FEntries.empty() || !std::filesystem::is_directory(settings.OutputFolder, ec)) return false;

  FStatus.assign(FEntries.size(), TEntryStatus::esWaiting);
  FErrors.assign(FEntries.size(), std::string());
  FSummary = TRunSummary{};
  FSummary.Total = FEntries.size();
  FSourceIds.clear();
  FWrittenIds.clear();
  FReserved.clear();
  FGiven.clear();
  FSwept.clear();
  // Zero means every lane; otherwise the count is capped at the lanes there are and kept at least
  // 1. Example: with 4 lanes, 6 gives 4 and 0 gives 4.
  FLanesInUse = settings.Lanes == 0 ? FLanes.size() : std::min(settings.Lanes, FLanes.size());
  FLanesInUse = std::max<size_t>(FLanesInUse, 1);
  FShownLane.reset();
  FSharePercent = -1;
  FStarts = 0;
  for (const TRunEntry& e : FEntries)
    if (auto id = FileIdOf(e.Path)) FSourceIds.insert(*id);
  FNext = 0;
  FLastTarget.clear();
  for (size_t i = 0; i < FEntries.size(); ++i) FObserver.EntryStatusChanged(i, TEntryStatus::esWaiting, {});

  FConverting = true;
  FObserver.ConvertingStateChanged(true);
  // File by file the maximum is the file count; with several files at once it is 100 per file, so
  // 5 files give 500.
  FGauges.OverallMaximum = static_cast<int>(FEntries.size()) * (Several() ? 100 : 1);
  FGauges.OverallGauge = -1;  // told even when it stays 0
  SetOverallGauge(0);
  FillLanes();
  return true;
}

void TConversionRun::FillLanes() {
  // The loop stops as soon as a lane's start ends the run, because FinishRun clears FConverting.
  for (size_t i = 0; i < FLanesInUse && FConverting; ++i)
    if (!FLanes[i].Busy) StartNextOnLane(i);
}

void TConversionRun::StartNextOnLane(size_t Lane) {
  // An entry that ends at once (failed or skipped) leaves the lane free, so the loop goes on until
  // one entry starts or none remain.
  while (FConverting && !FStopFlag && FNext < FEntries.size()) {
    const size_t index = FNext++;
    if (ConvertFile(Lane, index)) return;
  }
  // The only place a run finishes: no entries left and no lane busy. This happens after the last
  // busy lane ends, or at Start when every entry ended at once.
  if (FConverting && !FStopFlag && FNext >= FEntries.size() && !Busy()) {
    FinishRun();
    return;
  }
  FollowLatestFile();
}

void TConversionRun::FollowLatestFile() {
  if (!Several() || !FConverting || FStopFlag) return;
  // The shown lane stays while it is busy; otherwise the most recently started busy lane is shown,
  // chosen by StartOrder.
  if (FShownLane && FLanes[*FShownLane].Busy) return;
  TLaneState* latest = nullptr;
  for (TLaneState& lane : FLanes)
    if (lane.Busy && (latest == nullptr || lane.StartOrder > latest->StartOrder)) latest = &lane;
  if (latest == nullptr) return;
  FShownLane = static_cast<size_t>(latest - FLanes.data());
  FGauges.CurrentFile = FileNamePart(latest->Job.Source);
  FObserver.CurrentFileChanged(FGauges.CurrentFile);
  SetFileGauge(latest->Percent);
}

void TConversionRun::ShowWork() {
  if (!Several() || !FConverting || FStopFlag) return;
  // Example: 10 files, 3 ended, lanes at 50% and 100% give 300 + 50 + 99 = 449 of 1000, and a
  // title share of 449 / 10 = 44.
  const size_t ended = FSummary.Converted + FSummary.Failed + FSummary.Skipped;
  // A file is done when it has ended: one whose output got to 100% still counts 99.
  int64_t work = static_cast<int64_t>(ended) * 100;
  for (const TLaneState& lane : FLanes)
    if (lane.Busy) work += std::min(lane.Percent, 99);
  SetOverallGauge(static_cast<int>(work));
  // The title's share, while files remain: the end of the run says the rest.
  if (ended >= FEntries.size()) return;
  const auto share = static_cast<int>(work / static_cast<int64_t>(FEntries.size()));
  if (share == FSharePercent) return;
  FSharePercent = share;
  FObserver.OverallPercentChanged(share);
}

// Returns true only when the output was started and the lane is busy. Every false path has already
// recorded the entry through EndAtOnce.
bool TConversionRun::ConvertFile(size_t LaneIndex, size_t Index) {
  TLaneState& lane = FLanes.at(LaneIndex);
  if (lane.Busy) throw EAuException("Component is Busy");
  const TRunEntry& entry = FEntries.at(Index);
  const std::string& source = entry.Path;
  const TRunSettings settings = CurrentSettings();
  FCurrentIndex = static_cast<int>(Index);
  SetEntryStatus(Index, TEntryStatus::esConverting, {});
  // File by file, the overall gauge counts ended files, so it moves one step per file.
  if (!Several()) SetOverallGauge(static_cast<int>(FSummary.Converted + FSummary.Failed + FSummary.Skipped));
  FShownLane.reset();
  FGauges.CurrentFile = FileNamePart(source);
  FObserver.CurrentFileChanged(FGauges.CurrentFile);

  TAuTaggedFileIn* opened = nullptr;  // a source opened here is closed again when the file ends at once
  // Closes a source opened here by clearing its file name, then records the entry; the lambda
  // always returns false for ConvertFile to pass on.
  const auto endAtOnce = [&](const std::string& target, TFileOutcome outcome, const std::string& error) {
    if (opened != nullptr) opened->SetFileName(std::string());
    EndAtOnce(Index, source, target, outcome, error);
    return false;
  };
  const auto fail = [&](const std::string& target, const std::string& error) {
    return endAtOnce(target, TFileOutcome::foFailed, error);
  };

  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (::stat(source.c_str(), &st) != 0) return fail({}, source + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail({}, source + ": " + std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail({}, source + ": not a regular file");

  const TFormatDescriptor* format = settings.Format;
  if (format == nullptr) return fail({}, source + ": no target format is chosen");
  TAuFileOut* output = lane.Components->OutputFor(*format);
  if (output == nullptr) return fail({}, source + ": " + TargetFormatProblem(*format));

  std::string ext = LowerExtension(source);
  const TFormatDescriptor* sourceFormat = SourceFormatFor(source);
  TAuTaggedFileIn* input = sourceFormat != nullptr ? lane.Components->InputFor(*sourceFormat) : nullptr;
  if (input == nullptr)
    return fail({}, source + ": " +
                        (ext.empty() ? std::string("files without an extension cannot be read")
                                     : "no reader for \"" + ext + "\" files"));
  // A file read by the format its content names is that format's file from here on.
  const auto& readerExtensions = sourceFormat->SourceExtensions;
  // Example: a file named ".xyz" whose reader lists ".mp3" first is treated as ".mp3" for its kind
  // and tag handling.
  if (std::find(readerExtensions.begin(), readerExtensions.end(), ext) == readerExtensions.end())
    ext = readerExtensions.front();
  FCurrentInput = input;
  input->SetFileName(source);
  opened = input;
  TFileJob job;
  job.Index = Index;
  job.Lane = LaneIndex;
  job.Source = source;
  job.SourceType = ext;
  try {
    input->SampleRate();  // opens the source: an unreadable file says why here
    if (!input->Valid())
      return fail({}, source + ": not " + KindOfFile(ext) + " this program can decode");
    // Asked again because only the call above opened the source and made the value real.
    const uint32_t rate = input->SampleRate();
    const std::string formatProblem = SourceFormatProblem(rate, input->Channels());
    if (!formatProblem.empty()) return fail({}, source + ": " + formatProblem);
    const int64_t frames = input->TotalSamples();
    job.AudioSeconds = rate == 0 || frames < 0 ? 0.0 : static_cast<double>(frames) / rate;
    job.Description = Describe(rate, input->BitsPerSample(), input->Channels(), frames);
  } catch (const std::exception& e) {
    return fail({}, source + ": " + e.what());
  }

  // The target's name.
  FOutputFolder = settings.SaveToSourceFolder ? FolderPart(source) : settings.OutputFolder;
  if (!settings.SaveToSourceFolder && !entry.OutputFolder.empty()) {
    FOutputFolder = entry.OutputFolder;
    std::error_code made;
    std::filesystem::create_directories(FOutputFolder, made);
    if (made) return fail({}, FOutputFolder + ": " + made.message());
  }
  const bool named = !entry.Target.empty();
  // A named entry keeps its exact target; others get a name from the naming scheme, the folder and
  // the format's extension.
  std::string target = named ? entry.Target
                             : JoinTargetPath(FOutputFolder,
                                              TargetBaseName(settings.Naming, source, entry.TitleText, Index),
                                              format->TargetExtension);
  bool replace = false;
  // Each target folder is swept of orphaned part files once per run, keyed by its normalized path,
  // before its names are checked.
  if (FSwept.insert(Key(FolderPart(target))).second) RemoveOrphanedParts(FolderPart(target));
  // A name counts as taken when it exists on disk, belongs to a busy lane, or was given to an
  // earlier file of this run.
  if (NameTaken(target) || Reserved(target)) {
    const bool guarded = Protected(target);
    // Only a named target fails here; an unnamed one that hits a protected file gets a numbered
    // name below.
    if (named && guarded && !Reserved(target))
      return fail(target, target + ": the target is the source itself");
    if (settings.OnExist == TExistingTarget::etSkip)
      return endAtOnce(target, TFileOutcome::foSkipped, source + ": skipped, " + target + " exists");
    // Overwrite never applies to a protected name. Example: with overwrite on, a target that is
    // one of the sources still gets a numbered variant.
    if (settings.OnExist == TExistingTarget::etOverwrite && !guarded) {
      replace = true;
    } else {
      target = FreeName(target);
    }
  }

  std::string error;
  // The output writes to a part file, which goes under the target name only in PlaceTarget, so a
  // failed file leaves no half-written target.
  TPartFile part = TPartFile::Create(target, error);
  if (!part) return fail(target, error);
  bool tagsShortened = false;
  try {
    if (format->UsesBitRate && !format->BitRates.Contains(settings.BitRateKbps))
      throw EAuException("the bitrate " + std::to_string(settings.BitRateKbps) + " kbit/s is not offered (" +
                         format->BitRates.Text() + ")");
    TOutputSettings outputSettings;
    outputSettings.BitRateKbps = settings.BitRateKbps;
    outputSettings.Channels = settings.Channels;
    format->Configure(*output, outputSettings, *input);
    const TCommonTags noTags;
    // With tag copying off, an empty tag set is written.
    format->CopyTags(*output, settings.Tags == TTagCopy::tcNone ? noTags : input->CommonTags());
    // Read now: once the output runs, its thread opens the source again and fills its tags anew.
    tagsShortened = settings.Tags != TTagCopy::tcNone && input->CommonTags().Shortened();
    output->SetInput(InputForTarget(*format, *input, lane.Components->Downmix1));
    output->SetFileName(part.Path());
    // From here the output runs and its events can arrive.
    output->Run();
  } catch (const std::exception& e) {
    part.Discard();
    return fail(target, source + ": " + e.what());
  }
  // Cleared so the lane, not the early-end path, now owns the opened source.
  opened = nullptr;

  job.Target = target;
  lane.Busy = true;
  lane.Output = output;
  lane.Reader = input;
  lane.Job = job;
  lane.Part = std::move(part);
  lane.TagsShortened = tagsShortened;
  lane.Replace = replace;
  // The existing target's link id is kept for PlaceTarget to pass to Place.
  lane.Replacing = replace ? LinkIdOf(target) : std::nullopt;
  lane.OnExist = settings.OnExist;
  lane.KeepWhenStopped = settings.KeepStoppedTargets;
  lane.CarryTags.reset();
  // Tag transfer runs only for full copying and only after the output finishes, on the part file.
  if (settings.Tags == TTagCopy::tcAll) lane.CarryTags = format->TagForm;
  lane.Started = std::chrono::steady_clock::now();
  lane.Percent = 0;
  // StartOrder lets FollowLatestFile pick the most recent file.
  lane.StartOrder = ++FStarts;
  // The target is reserved so no other lane can pick the same name while this one writes it.
  FReserved.insert(Key(target));
  if (Several()) {
    FShownLane = LaneIndex;
    SetFileGauge(0);
  }
  FObserver.FileStarted(job);
  return true;
}

void TConversionRun::OutputProgress(TComponent* Sender) {
  TLaneState* lane = LaneOf(Sender);
  if (lane == nullptr) return;
  // After a stop, each progress event stops its own lane at once and zeroes both gauges.
  if (FStopFlag) {
    StopLaneNow(*lane);
    SetFileGauge(0);
    SetOverallGauge(0);
    return;
  }
  const int percent = lane->Output->Progress();
  FObserver.FileProgress(lane->Job, percent);
  if (!Several()) {
    SetFileGauge(std::clamp(percent, 0, 100));
    return;
  }
  // Each file's share of the work only grows, so the overall gauge never goes back.
  lane->Percent = std::max(lane->Percent, std::clamp(percent, 0, 100));
  // The file gauge follows only the lane that is shown.
  if (FShownLane && &FLanes[*FShownLane] == lane) SetFileGauge(lane->Percent);
  ShowWork();
}

void TConversionRun::OutputDone(TComponent* Sender) {
  TLaneState* lane = LaneOf(Sender);
  if (lane == nullptr) return;
  // The lane that finished takes the next entry itself, unless a stop came or the run has already
  // ended.
  EndLaneFile(*lane, false);
  if (FStopFlag || !FConverting) return;
  StartNextOnLane(static_cast<size_t>(lane - FLanes.data()));
}

// Before a run this only sets the flag, which Start clears. During a run, busy lanes go on until
// their next event stops them, but the summary is reported now.
void TConversionRun::StopConvert() {
  FStopFlag = true;
  if (!FConverting) return;
  ApplyStop();
  FSummary.WasStopped = true;
  FObserver.RunEnded(FSummary);
}

// Every busy lane is stopped and recorded as stopped before the run ends, so RunEnded sees all of
// them.
void TConversionRun::StopNow() {
  FStopFlag = true;
  for (TLaneState& lane : FLanes)
    if (lane.Busy) StopLaneNow(lane);
  StopConvert();
}

// ---- ending files ----

void TConversionRun::EndAtOnce(size_t Index, const std::string& Source, const std::string& Target,
                               TFileOutcome Outcome, const std::string& Error) {
  // Entries ended at once carry no timing or description.
  TFileResult r;
  r.Index = Index;
  r.Source = Source;
  r.Target = Target;
  r.Outcome = Outcome;
  r.Error = Error;
  Record(r);
}

// The reservation is dropped first; with several files at once the name then moves to FGiven, so
// no later file takes it even if this one failed.
void TConversionRun::EndLaneFile(TLaneState& Lane, bool Stopped) {
  Lane.Busy = false;
  const std::string reservedKey = Key(Lane.Job.Target);
  FReserved.erase(reservedKey);
  TFileResult r;
  r.Index = Lane.Job.Index;
  r.Source = Lane.Job.Source;
  r.Target = Lane.Job.Target;
  r.Seconds = SecondsSince(Lane.Started);
  r.AudioSeconds = Lane.Job.AudioSeconds;
  r.Description = Lane.Job.Description;
  // Only a finished output is checked for problems; a stopped one is not.
  const std::string failure = Stopped ? std::string() : FinishedOutputProblem(*Lane.Output);
  std::vector<std::string> warnings;
  if (Stopped) {
    r.Outcome = TFileOutcome::foStopped;
    // A stopped file may keep its partial target, placed under its name like a finished one.
    if (KeepsStoppedTarget(Lane)) {
      PlaceTarget(Lane);
      r.Target = Lane.Job.Target;
    }
  } else if (!failure.empty()) {
    r.Outcome = TFileOutcome::foFailed;
    r.Error = Lane.Job.Source + ": " + failure;
  } else if (const std::string tagError = CarryLaneTags(Lane, r, warnings); !tagError.empty()) {
    r.Outcome = TFileOutcome::foFailed;
    r.Error = tagError;
  } else {
    const TPlaceResult placed = PlaceTarget(Lane);
    r.Target = Lane.Job.Target;
    switch (placed.Placement) {
      case TPlacement::plPlaced:
        r.Outcome = TFileOutcome::foConverted;
        // The tag step shortens the same texts, and says so once.
        if (Lane.TagsShortened && std::find(warnings.begin(), warnings.end(), kTagTextShortenedWarning) == warnings.end())
          warnings.insert(warnings.begin(), kTagTextShortenedWarning);
        // Warnings end up ordered as the reader's warning, then the shortened-tags note, then the
        // tag transfer's own warnings.
        if (const std::string warning = Lane.Reader != nullptr ? Lane.Reader->Warning() : std::string();
            !warning.empty())
          warnings.insert(warnings.begin(), warning);
        r.Warning = WarningLine(r.Source, warnings);
        FLastTarget = r.Target;
        break;
      case TPlacement::plSkipped:
        r.Outcome = TFileOutcome::foSkipped;
        r.Error = r.Source + ": skipped, " + r.Target + " exists";
        break;
      case TPlacement::plFailed:
        r.Outcome = TFileOutcome::foFailed;
        r.Error = placed.Error;
        break;
    }
  }
  // Only a target that is there can miss something.
  if (r.Outcome != TFileOutcome::foConverted) r.Dropped.clear();
  // Discard runs on every path, after any placement.
  Lane.Part.Discard();
  if (Several()) FGiven.insert(reservedKey);
  Record(r);
}

std::string TConversionRun::CarryLaneTags(TLaneState& Lane, TFileResult& Result, std::vector<std::string>& Warnings) {
  // With no tag form to carry, there is no error, no warning and no dropped tag.
  if (!Lane.CarryTags) return {};
  TTagTransferResult tags = TransferTags(Lane.Job.Source, Lane.Part.Path(), *Lane.CarryTags, Lane.Job.SourceType);
  Result.Dropped = std::move(tags.Dropped);
  Warnings.insert(Warnings.end(), tags.Warnings.begin(), tags.Warnings.end());
  // A tag error is reported under the target's name, not the source's.
  return tags.Error.empty() ? std::string() : Lane.Job.Target + ": " + tags.Error;
}

void TConversionRun::Record(const TFileResult& Result) {
  // Each outcome except stopped adds to its count and sets the entry's status and text.
  switch (Result.Outcome) {
    case TFileOutcome::foConverted:
      ++FSummary.Converted;
      if (Result.Warning.empty()) SetEntryStatus(Result.Index, TEntryStatus::esFinished, {});
      else SetEntryStatus(Result.Index, TEntryStatus::esWarning, Result.Warning);
      break;
    case TFileOutcome::foFailed:
      ++FSummary.Failed;
      SetEntryStatus(Result.Index, TEntryStatus::esFailed, Result.Error);
      break;
    case TFileOutcome::foSkipped:
      ++FSummary.Skipped;
      SetEntryStatus(Result.Index, TEntryStatus::esSkipped, Result.Error);
      break;
    case TFileOutcome::foStopped:
      // The entry keeps its "being converted" mark.
      ++FSummary.Stopped;
      break;
  }
  FObserver.FileFinished(Result);
  // Stopped results, or results after a stop or the end of the run, move no gauge.
  if (Result.Outcome == TFileOutcome::foStopped || FStopFlag || !FConverting) return;
  if (Several()) {
    ShowWork();
  } else if (FNext < FEntries.size()) {
    const size_t done = FSummary.Converted + FSummary.Failed + FSummary.Skipped;
    // Example: 3 of 8 ended gives trunc(37.5) = 37. The title's share is sent here only while
    // entries remain.
    const auto percent = static_cast<int>(std::trunc(static_cast<double>(done) /
                                                     static_cast<double>(FEntries.size()) * 100.0));
    FObserver.OverallPercentChanged(percent);
  }
}

void TConversionRun::StopLaneNow(TLaneState& Lane) {
  if (!Lane.Busy) return;
  // Stop(false) stops the output synchronously.
  Lane.Output->Stop(false);
  // Stopping serves queued main-thread calls: the file may have ended meanwhile.
  if (Lane.Busy) EndLaneFile(Lane, true);
}

// Stops every lane still busy and records its file as stopped, so each lane is free afterwards.
void TConversionRun::SettleStoppedLanes() {
  for (TLaneState& lane : FLanes)
    if (lane.Busy) StopLaneNow(lane);
}

// Shared by stopping and finishing: marks the run as no longer converting and reports the stopped
// state; FinishRun then reports finished.
void TConversionRun::ApplyStop(bool Finishing) {
  FStopFlag = true;
  FConverting = false;
  FObserver.ConvertingStateChanged(false);
  SetFileGauge(0);
  // File by file the overall gauge drops to 0 and then fills at the end; with several files
  // at once it never goes back, so a finished run's stays full.
  if (!(Finishing && Several())) SetOverallGauge(0);
  FObserver.RunStateChanged(TRunState::rsStopped, FSummary.Failed);
}

void TConversionRun::FinishRun() {
  ApplyStop(true);
  // A finished run shows the overall gauge full in both modes.
  SetOverallGauge(FGauges.OverallMaximum);
  FObserver.RunStateChanged(TRunState::rsFinished, FSummary.Failed);
  const TRunSettings settings = CurrentSettings();
  // Opens the output folder, or when saving beside sources, the folder of the last converted
  // target; nothing opens if no file was converted.
  if (settings.OpenFolderAtEnd) {
    if (!settings.SaveToSourceFolder) {
      FObserver.OpenFolderRequested(settings.OutputFolder);
    } else if (!FLastTarget.empty()) {
      FObserver.OpenFolderRequested(FolderPart(FLastTarget));
    }
  }
  FObserver.RunEnded(FSummary);
}

// ---- target names ----

std::string TConversionRun::Key(const std::string& Path) const {
  // The normalization is purely lexical: "a/./b/../c.mp3" becomes "a/c.mp3". Case and links are
  // left as they are; Protected's file ids cover other paths to the same file.
  return std::filesystem::path(Path).lexically_normal().string();
}

bool TConversionRun::Reserved(const std::string& Path) const {
  const std::string key = Key(Path);
  // A name given to an ended file counts as reserved too.
  return FReserved.count(key) != 0 || FGiven.count(key) != 0;
}

bool TConversionRun::Protected(const std::string& Path) const {
  // Beyond reserved names, a path whose file id matches a source or a file written in this run is
  // protected, whatever path reaches it.
  if (Reserved(Path)) return true;
  const auto id = FileIdOf(Path);
  return id && (FSourceIds.count(*id) != 0 || FWrittenIds.count(*id) != 0);
}

std::string TConversionRun::FreeName(const std::string& Path) const {
  // Tries variant 1, 2, 3 and so on, returning the first that is neither on disk nor reserved; the
  // loop has no upper bound.
  for (int n = 1;; ++n) {
    const std::string candidate = NumberedVariant(Path, n);
    if (!NameTaken(candidate) && !Reserved(candidate)) return candidate;
  }
}

TConversionRun::TPlaceResult TConversionRun::PlaceTarget(TLaneState& Lane) {
  std::string& target = Lane.Job.Target;
  // Between the start and now another file may have taken the name.
  std::optional<TFileId> replacing = Lane.Replace && !Protected(target) ? Lane.Replacing : std::nullopt;
  // Up to 100 tries. EEXIST skips the file under the skip rule, or else moves to a free name
  // without replacing; any other error fails at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int err = Lane.Part.Place(target, replacing);
    if (err == 0) {
      // The written file's id is recorded, so later files in the run cannot overwrite it.
      if (auto id = FileIdOf(target)) FWrittenIds.insert(*id);
      return {};
    }
    if (err != EEXIST) return {TPlacement::plFailed, target + ": " + std::strerror(err)};
    if (Lane.OnExist == TExistingTarget::etSkip) return {TPlacement::plSkipped, {}};
    target = FreeName(target);
    replacing.reset();
  }
  return {TPlacement::plFailed, target + ": no free name for the target"};
}

// ---- gauges and entries ----

// The gauge keeps to 0..100 and signals only a real change.
void TConversionRun::SetFileGauge(int Value) {
  // Example: 120 shows as 100 and -5 shows as 0; a repeated value sends no event.
  Value = std::clamp(Value, 0, 100);
  if (FGauges.FileGauge == Value) return;
  FGauges.FileGauge = Value;
  FObserver.FileGaugeChanged(Value);
}

void TConversionRun::SetOverallGauge(int Value) {
  // Not clamped; the value is only compared, so a repeat sends no event.
  if (FGauges.OverallGauge == Value) return;
  FGauges.OverallGauge = Value;
  FObserver.OverallGaugeChanged(Value, FGauges.OverallMaximum);
}

void TConversionRun::SetEntryStatus(size_t Index, TEntryStatus Status, const std::string& Error) {
  // An index outside the list of the last Start is ignored.
  if (Index >= FStatus.size()) return;
  FStatus[Index] = Status;
  FErrors[Index] = Error;
  FObserver.EntryStatusChanged(Index, Status, Error);
}

}  // namespace zelvo
