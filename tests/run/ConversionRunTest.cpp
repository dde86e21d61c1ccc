// The conversion run without a window: real components, real files, ffprobe, mpg123 and sox
// as referees.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ConversionRun.h"
#include "MainThreadQueue.h"
#include "RunTestSupport.h"

namespace zelvo {
namespace {

using namespace zelvo::test;
namespace fs = std::filesystem;

// Fixture that gives each test a fresh folder with src and out inside it, settings aimed at out,
// and a recorder that collects everything the run reports. MakeRun rebuilds the run and its
// components, so one test can make several runs in turn. To change what a run sees, change
// settings before calling MakeRun.
class ConversionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every path used below hangs from dir. The naming test expects Listing(dir) to hold only out
    // and src, so SetUp must create nothing else here.
    dir = FreshTestDir();
    src = dir + "/src";
    out = dir + "/out";
    fs::create_directories(src);
    fs::create_directories(out);
    settings.OutputFolder = out;
    // This is set to true so that every test can read recorder.Folders. With it set, a run that
    // finishes records the folder it opens; a stopped run records none.
    settings.OpenFolderAtEnd = true;
  }

  // A run over one set of components (or several) with the test's settings.
  TConversionRun& MakeRun(size_t Lanes = 1) {
    // The old run is reset before the components are cleared. This way the run never outlives the
    // components whose raw pointers it was given.
    run.reset();
    components.clear();
    std::vector<TConverterComponents*> lanes;
    // One TConverterComponents is made per lane. MakeRun(2) therefore builds a run with two lanes,
    // which the recorder tells apart as job.Lane 0 and 1.
    for (size_t i = 0; i < Lanes; ++i) {
      components.push_back(std::make_unique<TConverterComponents>());
      lanes.push_back(components.back().get());
    }
    // The recorder is a fixture member that outlives every run. Tests that write recorder =
    // TRecorder{} assign into the same object, so the reference the run holds stays valid.
    run = std::make_unique<TConversionRun>(lanes, recorder, true);
    run->SetSettings(settings);
    return *run;
  }

  // Collects one status per entry, in entry order, so a whole run can be compared against a vector
  // of S.
  std::vector<TEntryStatus> Statuses() const {
    std::vector<TEntryStatus> s;
    for (size_t i = 0; i < run->Entries().size(); ++i) s.push_back(run->Status(i));
    return s;
  }

  // The "0" prefix lets an empty probe result parse: "" becomes "0" and gives 0.0 instead of
  // std::stod throwing. A result like "2.000000" becomes "02.000000", which is still 2.0.
  double Duration(const std::string& path) { return std::stod("0" + Probe(path, "format=duration")); }

  std::string dir, src, out;
  TRunSettings settings;
  TRecorder recorder;
  // Owned here rather than by the run, one per lane.
  std::vector<std::unique_ptr<TConverterComponents>> components;
  std::unique_ptr<TConversionRun> run;
};

using S = TEntryStatus;

// Three 2-second tones, one lane, 128 kbit/s joint stereo. The test checks the files, the gauge
// history, the state history and the summary.
TEST_F(ConversionRunTest, ThreeWavsBecomeMP3sAtTheChosenBitrateAndMode) {
  for (const char* n : {"a", "b", "c"}) MakeTone(src + "/" + n + ".wav", 2);
  settings.BitRateKbps = 128;
  settings.Channels = TChannelMode::cmJointStereo;
  TConversionRun& r = MakeRun();
  r.SetEntries(EntriesFor({src + "/a.wav", src + "/b.wav", src + "/c.wav"}));
  ASSERT_TRUE(r.Start());
  ASSERT_TRUE(RunToEnd(r));

  EXPECT_EQ(Listing(out), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  for (const char* n : {"a", "b", "c"}) {
    const std::string mp3 = out + "/" + n + ".mp3";
    SCOPED_TRACE(mp3);
    // The expected text lists codec, sample rate, channel count and bitrate, one per line; 128
    // kbit/s shows as 128000.
    EXPECT_EQ(Probe(mp3, "stream=codec_name,sample_rate,channels,bit_rate"), "mp3\n44100\n2\n128000");
    // mpg123 -t -v decodes without playing and prints stream details on stderr. The braces group
    // the command so that 2>&1 captures that output, and "cbr128 44100 j-s" must appear in it.
    EXPECT_NE(ShText("{ mpg123 -t -v " + Q(mp3) + "; } 2>&1").find("cbr128 44100 j-s"), std::string::npos);
    EXPECT_NEAR(Duration(mp3), 2.0, 0.1);
  }
  // With one lane, a percent is reported after each finished file except the last. The values are
  // whole-number shares of three: 1 of 3 gives 33 and 2 of 3 gives 66. No 100 is reported.
  EXPECT_EQ(recorder.Percents, (std::vector<int>{33, 66}));
  EXPECT_EQ(recorder.CurrentFiles, (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
  // The end of a run passes through "stopped" (the run's controls go idle) to "finished".
  EXPECT_EQ(recorder.States, (std::vector<std::pair<TRunState, size_t>>{{TRunState::rsStopped, 0},
                                                                        {TRunState::rsFinished, 0}}));
  EXPECT_EQ(Statuses(), (std::vector<S>{S::esFinished, S::esFinished, S::esFinished}));
  EXPECT_EQ(recorder.Folders, (std::vector<std::string>{out}));
  // true is recorded when the run begins and false when it ends.
  EXPECT_EQ(recorder.StateChanges, (std::vector<bool>{true, false}));
  // After the end, the file gauge is back at 0, while the overall gauge stays at its maximum of 3
  // and the last file's name stays shown.
  EXPECT_EQ(r.Gauges().FileGauge, 0);
  EXPECT_EQ(r.Gauges().OverallGauge, 3);
  EXPECT_EQ(r.Gauges().OverallMaximum, 3);
  EXPECT_EQ(r.Gauges().CurrentFile, "c.wav");
  // With one lane the overall gauge counts files, so its first report is 0 of 3. Compare the 0–300
  // work scale used with several lanes further down.
  EXPECT_EQ(recorder.OverallGauges.front(), std::make_pair(0, 3));
  EXPECT_EQ(recorder.Ends, 1);
  EXPECT_EQ(recorder.LastSummary.Converted, 3u);
  EXPECT_FALSE(recorder.LastSummary.WasStopped);
}

// One way to make the middle entry fail. The test expects the error as the full path, then ": ",
// then this text.
struct FailureCase {
  const char* name;
  const char* prepare;  // shell, run in the source folder; makes "bad.*"
  const char* bad;      // the failing entry's file name
  const char* error;    // the error line after "<path>: "
};

// A file that fails is marked failed with its reason, the next one still converts, and the
// end of the run counts the failures; nothing of the failed file is left in the folder.
TEST_F(ConversionRunTest, AFailedFileIsMarkedAndTheRunGoesOn) {
  // The five cases are a source that never exists ("true" creates nothing), text posing as WAV, an
  // extension with no reader, a folder, and a file with no permissions.
  const FailureCase cases[] = {
      {"missing_source", "true", "gone.wav", "No such file or directory"},
      {"not_a_wav", "echo not sound > bad.wav", "bad.wav", "not a WAV file this program can decode"},
      {"no_reader", "echo x > bad.ape", "bad.ape", "no reader for \".ape\" files"},
      {"folder", "mkdir bad.wav", "bad.wav", "Is a directory"},
      {"unreadable", "sox -n -r 8000 -c 1 bad.wav synth 0.5 sine 440 && chmod 000 bad.wav", "bad.wav",
       "Permission denied"},
  };
  MakeTone(src + "/first.wav", 1);
  MakeTone(src + "/last.wav", 1);
  // first.wav and last.wav are shared by all cases. Each case gets its own source and output
  // folder, so the listings do not mix.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // chmod 000 does not stop a process with effective uid 0 from reading, so the unreadable case
    // cannot fail there and is skipped.
    if (std::string(c.name) == "unreadable" && ::geteuid() == 0) continue;  // root reads anything
    const std::string caseSrc = src + "/" + c.name;
    const std::string caseOut = out + "/" + c.name;
    fs::create_directories(caseSrc);
    fs::create_directories(caseOut);
    ASSERT_TRUE(Sh("cd " + Q(caseSrc) + " && " + c.prepare));
    settings.OutputFolder = caseOut;
    // Reset so that Results and States hold only this case's run.
    recorder = TRecorder{};
    TConversionRun& r = MakeRun();
    const std::string bad = caseSrc + "/" + c.bad;
    r.SetEntries(EntriesFor({src + "/first.wav", bad, src + "/last.wav"}));
    ASSERT_TRUE(r.Start());
    ASSERT_TRUE(RunToEnd(r));
    EXPECT_EQ(Statuses(), (std::vector<S>{S::esFinished, S::esFailed, S::esFinished}));
    EXPECT_EQ(r.ErrorText(1), bad + ": " + c.error);
    ASSERT_EQ(recorder.Results.size(), 3u);
    EXPECT_EQ(recorder.Results[1].Outcome, TFileOutcome::foFailed);
    EXPECT_EQ(recorder.Results[1].Error, bad + ": " + c.error);
    // Only the two good targets are present, so no partial output of the failed entry is left
    // behind.
    EXPECT_EQ(Listing(caseOut), (std::vector<std::string>{"first.mp3", "last.mp3"}));
    ASSERT_FALSE(recorder.States.empty());
    // The final state's count is 1, one per failed entry; the first test shows 0 when nothing
    // fails.
    EXPECT_EQ(recorder.States.back(), std::make_pair(TRunState::rsFinished, size_t{1}));
    EXPECT_EQ(recorder.LastSummary.Converted, 2u);
    EXPECT_EQ(recorder.LastSummary.Failed, 1u);
    // Restores permissions so the case's files can be read and removed again.
    Sh("chmod -R u+rwx " + Q(caseSrc));
  }
}

// A six-channel source once failed inside the MP3 output; it now reaches the two-channel
// target through the standard stereo downmix.
TEST_F(ConversionRunTest, ASixChannelSourceIsMixedDownForAnMp3Target) {
  // Makes a one-second, 8000 Hz, six-channel, 16-bit sine. Only the two-channel result is checked.
  ASSERT_TRUE(Sh("sox -n -r 8000 -c 6 -b 16 " + Q(src + "/six.wav") + " synth 1 sine 440"));
  TConversionRun& r = MakeRun();
  r.SetEntries(EntriesFor({src + "/six.wav"}));
  ASSERT_TRUE(r.Start());
  ASSERT_TRUE(RunToEnd(r));
  EXPECT_EQ(Statuses(), (std::vector<S>{S::esFinished}));
  EXPECT_EQ(Probe(out + "/six.mp3", "stream=codec_name,channels"), "mp3\n2");
}

// "WMA" with the bitrate item "96": each file becomes a .wma in the codec format nearest to
// 96 kbit/s (the encoder's bitrate, a whole number of bytes per coded frame).
TEST_F(ConversionRunTest, TheWmaTargetConvertsAtTheNearestBitrate) {
  MakeTone(src + "/a.wav", 0.5);
  MakeTone(src + "/b.wav", 0.5);
  // The format is chosen by its display name, then 96 picks the bitrate.
  settings.Format = TargetFormatByName("WMA");
  settings.BitRateKbps = 96;
  TConversionRun& r = MakeRun();
  r.SetEntries(EntriesFor({src + "/a.wav", src + "/b.wav"}));
  ASSERT_TRUE(r.Start());
  ASSERT_TRUE(RunToEnd(r));
  EXPECT_EQ(Statuses(), (std::vector<S>{S::esFinished, S::esFinished}));
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"a.wma", "b.wma"}));
  for (const char* name : {"a.wma", "b.wma"}) {
    const std::string probed =
        ShText("ffprobe -v error -show_entries stream=codec_name,bit_rate -of csv=p=0 " + Q(out + "/" + name));
    EXPECT_EQ(probed.substr(0, 6), "wmav2,") << probed;
    // Skips the 6-character "wmav2," prefix and reads the bitrate in bit/s, e.g. "96000" gives
    // 96.0. strtod stops at the trailing newline. The 1 kbit/s tolerance accepts the nearest
    // frame-sized bitrate rather than exactly 96.
    const double kbps = std::strtod(probed.c_str() + 6, nullptr) / 1000;
    EXPECT_NEAR(kbps, 96, 1) << probed;
  }
}

// Even under the overwrite rule, a run never replaces a source or a target it made itself. Here
// song.mp3 would map onto itself, x.mp3 and x.wav both map to x.mp3, and later two entries share
// one title.
TEST_F(ConversionRunTest, SourcesAndThisRunsTargetsAreNeverReplaced) {
  // song.mp3 to MP3 next to itself; x.mp3 and x.wav both want x.mp3; twice the same title.
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 " + Q(src + "/song.wav") + " synth 1 sine 300 && lame --quiet " +
                 Q(src + "/song.wav") + " " + Q(src + "/song.mp3") + " && cp " + Q(src + "/song.mp3") +
                 " " + Q(src + "/x.mp3") + " && rm " + Q(src + "/song.wav")));
  MakeTone(src + "/x.wav", 1);
  // These checksums prove after the run that each source is unchanged byte for byte.
  const std::string songBefore = Md5(src + "/song.mp3");
  const std::string xBefore = Md5(src + "/x.mp3");
  const std::string xWavBefore = Md5(src + "/x.wav");
  settings.SaveToSourceFolder = true;
  settings.OnExist = TExistingTarget::etOverwrite;  // the window's rule
  TConversionRun& r = MakeRun();
  r.SetEntries(EntriesFor({src + "/song.mp3", src + "/x.mp3", src + "/x.wav"}));
  ASSERT_TRUE(r.Start());
  ASSERT_TRUE(RunToEnd(r));
  EXPECT_EQ(Statuses(), (std::vector<S>{S::esFinished, S::esFinished, S::esFinished}));
  // Tracing the names: song.mp3 is taken by its source, so the target becomes "song (1).mp3".
  // x.mp3 gives "x (1).mp3". x.wav then finds both x.mp3 and this run's x (1).mp3 taken, so it
  // gets "x (2).mp3".
  EXPECT_EQ(Listing(src), (std::vector<std::string>{"song (1).mp3", "song.mp3", "x (1).mp3", "x (2).mp3",
                                                    "x.mp3", "x.wav"}));
  EXPECT_EQ(Md5(src + "/song.mp3"), songBefore);
  EXPECT_EQ(Md5(src + "/x.mp3"), xBefore);
  EXPECT_EQ(Md5(src + "/x.wav"), xWavBefore);
  EXPECT_NEAR(Duration(src + "/x (2).mp3"), 1.0, 0.1);
  ASSERT_EQ(recorder.Results.size(), 3u);
  // The third entry, x.wav, got the second suffix, so suffixes follow list order.
  EXPECT_EQ(recorder.Results[2].Target, src + "/x (2).mp3");
  // With next-to-source the folder opened is the last target's.
  EXPECT_EQ(recorder.Folders, (std::vector<std::string>{src}));

  // Two entries that name the same target in one run: the second does not replace the first.
  MakeTone(src + "/other.wav", 2);
  // Second part: artist-title naming into out with WAV output. Both entries carry the title "Same
  // - Name".
  settings.SaveToSourceFolder = false;
  settings.Naming = TNamingRule::nrArtistTitle;
  settings.Format = TargetFormatByName("WAV");
  recorder = TRecorder{};
  TConversionRun& again = MakeRun();
  // Entries are given directly as path, title and an empty third field, so both share one target
  // name.
  again.SetEntries({{src + "/x.wav", "Same - Name", {}}, {src + "/other.wav", "Same - Name", {}}});
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(RunToEnd(again));
  // The first entry, the 1-second x.wav, keeps the plain name. The second, the 2-second other.wav,
  // gets " (1)", as the durations below confirm.
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"Same - Name (1).wav", "Same - Name.wav"}));
  EXPECT_NEAR(Duration(out + "/Same - Name.wav"), 1.0, 0.01);
  EXPECT_NEAR(Duration(out + "/Same - Name (1).wav"), 2.0, 0.01);
}

struct ExistCase {
  const char* name;
  TExistingTarget policy;
  std::vector<std::string> listing;
  TFileOutcome outcome;
  bool earlierKept;
};

TEST_F(ConversionRunTest, AnExistingTargetFollowsThePolicy) {
  // Each case places a text file "earlier" at a.wav in its own folder, then converts a.wav to WAV
  // there.
  const ExistCase cases[] = {
      {"overwrite", TExistingTarget::etOverwrite, {"a.wav"}, TFileOutcome::foConverted, false},
      {"rename", TExistingTarget::etRename, {"a (1).wav", "a.wav"}, TFileOutcome::foConverted, true},
      {"skip", TExistingTarget::etSkip, {"a.wav"}, TFileOutcome::foSkipped, true},
  };
  MakeTone(src + "/a.wav", 0.5);
  settings.Format = TargetFormatByName("WAV");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string caseOut = out + "/" + c.name;
    fs::create_directories(caseOut);
    ASSERT_TRUE(Sh("echo earlier > " + Q(caseOut + "/a.wav")));
    settings.OutputFolder = caseOut;
    settings.OnExist = c.policy;
    recorder = TRecorder{};
    TConversionRun& r = MakeRun();
    r.SetEntries(EntriesFor({src + "/a.wav"}));
    ASSERT_TRUE(r.Start());
    ASSERT_TRUE(RunToEnd(r));
    EXPECT_EQ(Listing(caseOut), c.listing);
    ASSERT_EQ(recorder.Results.size(), 1u);
    EXPECT_EQ(recorder.Results[0].Outcome, c.outcome);
    // echo adds a newline, hence "earlier\n". Under overwrite, a.wav is the new WAV, so false.
    // Under rename, the new file goes to "a (1).wav", so true. Under skip, nothing is written, so
    // true.
    EXPECT_EQ(ShText("cat " + Q(caseOut + "/a.wav")) == "earlier\n", c.earlierKept);
  }
}

TEST_F(ConversionRunTest, NamesBuiltFromTitlesStayInsideTheFolder) {
  for (const char* n : {"a", "b", "c", "d", "e"}) MakeTone(src + "/" + n + ".wav", 0.3);
  // "AC/DC - ../../escape" holds path separators. " - " and ".." give no usable name, and the
  // expected listing shows those two fall back to their source names, c.wav and e.wav.
  const std::vector<TRunEntry> entries = {
      {src + "/a.wav", "Artist - Title", {}},
      {src + "/b.wav", "AC/DC - ../../escape", {}},
      {src + "/c.wav", " - ", {}},
      {src + "/d.wav", "Artist - Mr. Jones", {}},
      {src + "/e.wav", "..", {}},
  };
  settings.Format = TargetFormatByName("WAV");
  settings.Naming = TNamingRule::nrArtistTitle;
  TConversionRun& r = MakeRun();
  r.SetEntries(entries);
  ASSERT_TRUE(r.Start());
  ASSERT_TRUE(RunToEnd(r));
  // Each "/" becomes "_", so the escape title becomes "AC_DC - .._.._escape.wav" inside out. The
  // dot in "Mr. Jones" is kept.
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"AC_DC - .._.._escape.wav", "Artist - Mr. Jones.wav",
                                                    "Artist - Title.wav", "c.wav", "e.wav"}));
  // Nothing appeared beside out and src, so no name reached the parent folder.
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"out", "src"}));

  // Numbered naming prefixes "[n] ", where n is the position in this run's list. entries[2] is
  // second here, so it becomes "[1] c.wav", not "[2]".
  settings.Naming = TNamingRule::nrNumbered;
  settings.OutputFolder = dir + "/numbered";
  fs::create_directories(settings.OutputFolder);
  TConversionRun& numbered = MakeRun();
  numbered.SetEntries({entries[0], entries[2]});
  ASSERT_TRUE(numbered.Start());
  ASSERT_TRUE(RunToEnd(numbered));
  EXPECT_EQ(Listing(settings.OutputFolder), (std::vector<std::string>{"[0] Artist - Title.wav", "[1] c.wav"}));
}

// Start refuses an empty list. It also refuses a missing output folder even when targets would go
// next to the sources.
TEST_F(ConversionRunTest, StartDoesNothingForAnEmptyListOrAMissingFolder) {
  MakeTone(src + "/a.wav", 0.2);
  TConversionRun& r = MakeRun();
  EXPECT_FALSE(r.Start());
  r.SetEntries(EntriesFor({src + "/a.wav"}));
  TRunSettings s = settings;
  s.OutputFolder = dir + "/nowhere";
  s.SaveToSourceFolder = true;  // the folder is checked all the same
  // s is a local copy, so the changed settings must be handed to the existing run; the fixture's
  // settings stay as they were.
  r.SetSettings(s);
  EXPECT_FALSE(r.Start());
  EXPECT_FALSE(r.Converting());
  // A refused start reports nothing at all.
  EXPECT_TRUE(recorder.StateChanges.empty());
  EXPECT_TRUE(recorder.States.empty());
  EXPECT_EQ(Listing(src), (std::vector<std::string>{"a.wav"}));
}

// Pumps until the second entry has made some progress.
void WaitForSecondFile(TRecorder& recorder) {
  // LastPercent is keyed by entry index. With one lane, entry 1 reaching 3% means entry 0 has
  // ended and the second file is under way. The 120-second limit covers 30-second tones. An ASSERT
  // failure here returns only from this function.
  ASSERT_TRUE(PumpUntil([&] { return recorder.LastPercent.count(1) && recorder.LastPercent[1] >= 3; },
                        std::chrono::seconds(120)));
}

TEST_F(ConversionRunTest, StoppingDuringTheSecondOfThreeLeavesItsTargetAndStartsNoThird) {
  // Thirty-second tones leave time to stop in the middle of the second file.
  for (const char* n : {"a", "b", "c"}) MakeTone(src + "/" + n + ".wav", 30);
  const std::string bBefore = Md5(src + "/b.wav");
  TConversionRun& r = MakeRun();
  r.SetEntries(EntriesFor({src + "/a.wav", src + "/b.wav", src + "/c.wav"}));
  ASSERT_TRUE(r.Start());
  WaitForSecondFile(recorder);
  // StopConvert turns the run idle at once, reporting stopped with zero gauges. The output,
  // however, still ends only at its next progress event, which is why RunToEnd must pump
  // afterward.
  r.StopConvert();
  EXPECT_FALSE(r.Converting());
  EXPECT_EQ(recorder.States, (std::vector<std::pair<TRunState, size_t>>{{TRunState::rsStopped, 0}}));
  EXPECT_EQ(r.Gauges().FileGauge, 0);
  EXPECT_EQ(r.Gauges().OverallGauge, 0);
  EXPECT_EQ(recorder.StateChanges, (std::vector<bool>{true, false}));
  ASSERT_TRUE(RunToEnd(r));  // the output stops at its next progress event

  // Only two jobs ever started, so the third file was never begun.
  EXPECT_EQ(recorder.Started.size(), 2u);
  // The stopped entry keeps esConverting and the third stays esWaiting.
  EXPECT_EQ(Statuses(), (std::vector<S>{S::esFinished, S::esConverting, S::esWaiting}));
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"a.mp3", "b.mp3"}));
  EXPECT_NEAR(Duration(out + "/a.mp3"), 30.0, 0.1);
  // The partial b.mp3 is kept under KeepStoppedTargets, shorter than its 30-second source.
  EXPECT_LT(Duration(out + "/b.mp3"), 29.0);
  EXPECT_EQ(Md5(src + "/b.wav"), bBefore);
  // No finished state follows the pumping, and no folder is opened after a stop.
  EXPECT_EQ(recorder.States, (std::vector<std::pair<TRunState, size_t>>{{TRunState::rsStopped, 0}}));
  EXPECT_TRUE(recorder.Folders.empty());
}

TEST_F(ConversionRunTest, StoppingAtOnceRemovesThePartialTarget) {
  for (const char* n : {"a", "b", "c"}) MakeTone(src + "/" + n + ".wav", 30);
  settings.KeepStoppedTargets = false;  // the command line's rule
  TConversionRun& r = MakeRun();
  r.SetEntries(EntriesFor({src + "/a.wav", src + "/b.wav", src + "/c.wav"}));
  ASSERT_TRUE(r.Start());
  WaitForSecondFile(recorder);
  // Unlike StopConvert, StopNow leaves the run not busy on return, with no pumping needed. With
  // KeepStoppedTargets false, the partial b.mp3 is removed.
  r.StopNow();
  EXPECT_FALSE(r.Busy());
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"a.mp3"}));
  // Two results: a converted and b stopped; c never reports one.
  ASSERT_EQ(recorder.Results.size(), 2u);
  EXPECT_EQ(recorder.Results[1].Outcome, TFileOutcome::foStopped);
  EXPECT_EQ(recorder.LastSummary.Converted, 1u);
  EXPECT_EQ(recorder.LastSummary.Stopped, 1u);
  EXPECT_TRUE(recorder.LastSummary.WasStopped);
}

TEST_F(ConversionRunTest, StartingAgainRightAfterAStopBeginsWithTheFirstFile) {
  for (const char* n : {"a", "b"}) MakeTone(src + "/" + n + ".wav", 20);
  TConversionRun& r = MakeRun();
  r.SetEntries(EntriesFor({src + "/a.wav", src + "/b.wav"}));
  ASSERT_TRUE(r.Start());
  ASSERT_TRUE(PumpUntil([&] { return recorder.LastPercent.count(0) && recorder.LastPercent[0] >= 3; }));
  // Stops while the first file is about 3% converted.
  r.StopConvert();
  // The output has not reached its next progress event yet; starting must not fail.
  ASSERT_TRUE(r.Busy());
  // Start must succeed while the stopped output is still busy. Afterward, a.mp3 is a full 20
  // seconds, so the run began again from the first file.
  ASSERT_TRUE(r.Start());
  ASSERT_TRUE(RunToEnd(r));
  EXPECT_EQ(Statuses(), (std::vector<S>{S::esFinished, S::esFinished}));
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"a.mp3", "b.mp3"}));
  EXPECT_NEAR(Duration(out + "/a.mp3"), 20.0, 0.1);
}

// The same four files are converted with one lane and then with two; the outputs must match by
// checksum.
TEST_F(ConversionRunTest, TwoSetsOfComponentsWriteTheSameFilesAsOne) {
  std::vector<std::string> paths;
  for (const char* n : {"a", "b", "c", "d"}) {
    paths.push_back(src + "/" + n + ".wav");
    MakeTone(paths.back(), 3);
  }
  TConversionRun& one = MakeRun(1);
  one.SetEntries(EntriesFor(paths));
  ASSERT_TRUE(one.Start());
  ASSERT_TRUE(RunToEnd(one));

  settings.OutputFolder = dir + "/two";
  fs::create_directories(settings.OutputFolder);
  recorder = TRecorder{};
  TConversionRun& two = MakeRun(2);
  two.SetEntries(EntriesFor(paths));
  ASSERT_TRUE(two.Start());
  ASSERT_TRUE(RunToEnd(two));
  bool secondLaneUsed = false;
  // At least one job ran on lane 1, so the comparison really covers two lanes.
  for (const auto& job : recorder.Started) secondLaneUsed |= job.Lane == 1;
  EXPECT_TRUE(secondLaneUsed);
  ASSERT_EQ(Listing(out), Listing(settings.OutputFolder));
  for (const auto& name : Listing(out)) EXPECT_EQ(Md5(out + "/" + name), Md5(settings.OutputFolder + "/" + name)) << name;
  ASSERT_FALSE(recorder.States.empty());
  EXPECT_EQ(recorder.States.back().first, TRunState::rsFinished);
  EXPECT_EQ(recorder.LastSummary.Converted, 4u);
}

// With several files at once the gauges count work: 100 per file, an ended file whole and a
// converting one as far as it got, so the overall gauge and the share told never go back; the
// name shown is the file that started last. One lane asked for keeps the run file by file.
TEST_F(ConversionRunTest, SeveralLanesCountWorkAndShowTheLatestFile) {
  // a lasts 4 seconds against 1 second for b and c, so a is still converting while the other lane
  // takes b and then c.
  MakeTone(src + "/a.wav", 4);
  MakeTone(src + "/b.wav", 1);
  MakeTone(src + "/c.wav", 1);
  const auto entries = EntriesFor({src + "/a.wav", src + "/b.wav", src + "/c.wav"});
  TConversionRun& r = MakeRun(2);
  r.SetEntries(entries);
  ASSERT_TRUE(r.Start());
  // Right after Start both lanes are busy, and the name shown is b.wav, the file started last.
  EXPECT_EQ(r.LanesInUse(), 2u);
  EXPECT_TRUE(r.Lane(0).Busy && r.Lane(1).Busy);  // both files started at once
  EXPECT_EQ(r.Gauges().CurrentFile, "b.wav");
  ASSERT_TRUE(RunToEnd(r));

  EXPECT_EQ(Statuses(), (std::vector<S>{S::esFinished, S::esFinished, S::esFinished}));
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  // Only the first three names are compared; later entries in CurrentFiles are not checked.
  ASSERT_GE(recorder.CurrentFiles.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(recorder.CurrentFiles.begin(), recorder.CurrentFiles.begin() + 3),
            (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
  ASSERT_FALSE(recorder.OverallGauges.empty());
  // With several lanes the maximum is 100 per file, 3 × 100 = 300. Each report is at least the one
  // before, ending at 300.
  int previous = -1;
  for (const auto& [value, maximum] : recorder.OverallGauges) {
    EXPECT_EQ(maximum, 300);
    EXPECT_GE(value, previous);
    previous = value;
  }
  EXPECT_EQ(recorder.OverallGauges.back().first, 300);
  EXPECT_TRUE(std::is_sorted(recorder.Percents.begin(), recorder.Percents.end()));
  for (int percent : recorder.Percents) EXPECT_LT(percent, 100);
  EXPECT_EQ(r.Gauges().FileGauge, 0);
  EXPECT_EQ(recorder.States.back(), std::make_pair(TRunState::rsFinished, size_t{0}));
  EXPECT_EQ(recorder.Ends, 1);

  // One lane is asked for while two components are given: lane 1 stays idle, and the gauges fall
  // back to the file count (0 of 3, percents 33 and 66).
  settings.Lanes = 1;
  settings.OutputFolder = dir + "/one";
  fs::create_directories(settings.OutputFolder);
  recorder = TRecorder{};
  TConversionRun& one = MakeRun(2);
  one.SetEntries(entries);
  ASSERT_TRUE(one.Start());
  EXPECT_EQ(one.LanesInUse(), 1u);
  EXPECT_FALSE(one.Lane(1).Busy);
  ASSERT_TRUE(RunToEnd(one));
  for (const auto& job : recorder.Started) EXPECT_EQ(job.Lane, 0u);
  EXPECT_EQ(recorder.OverallGauges.front(), std::make_pair(0, 3));
  EXPECT_EQ(recorder.Percents, (std::vector<int>{33, 66}));
}

// Names are given in list order, and with several files at once a name stays given when its
// file fails: which file ends first never changes another's name.
TEST_F(ConversionRunTest, SeveralLanesNameTargetsInListOrderWhateverEndsFirst) {
  // Three folders each hold an x.wav, so all three targets want the name x.mp3 in one output
  // folder.
  for (const char* folder : {"d1", "d2", "d3"}) fs::create_directories(src + "/" + folder);
  {
    // A WAV file with an empty data chunk: it opens, then decodes nothing and fails.
    const unsigned char header[] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,
                                    0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0,
                                    'd', 'a', 't', 'a', 0, 0, 0, 0};
    // Writes the header bytes in binary mode to the first entry, which is listed first.
    std::FILE* f = std::fopen((src + "/d1/x.wav").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(header, 1, sizeof header, f), sizeof header);
    std::fclose(f);
  }
  MakeTone(src + "/d2/x.wav", 3);
  MakeTone(src + "/d3/x.wav", 1);
  // With three lanes all files start together. The first, the broken file, fails before the others
  // end.
  for (size_t lanes : {size_t{2}, size_t{3}}) {
    SCOPED_TRACE(lanes);
    settings.OutputFolder = dir + "/lanes" + std::to_string(lanes);
    fs::create_directories(settings.OutputFolder);
    recorder = TRecorder{};
    TConversionRun& r = MakeRun(lanes);
    r.SetEntries(EntriesFor({src + "/d1/x.wav", src + "/d2/x.wav", src + "/d3/x.wav"}));
    ASSERT_TRUE(r.Start());
    ASSERT_TRUE(RunToEnd(r));
    EXPECT_EQ(Statuses(), (std::vector<S>{S::esFailed, S::esFinished, S::esFinished}));
    EXPECT_EQ(r.ErrorText(0), src + "/d1/x.wav: no audio could be decoded from the file");
    // The failed first entry keeps the name x.mp3 although that file is never written. d2
    // therefore gets "x (1).mp3" and d3 "x (2).mp3", and the durations of 3 and 1 seconds show
    // which is which.
    EXPECT_EQ(Listing(settings.OutputFolder), (std::vector<std::string>{"x (1).mp3", "x (2).mp3"}));
    EXPECT_NEAR(Duration(settings.OutputFolder + "/x (1).mp3"), 3.0, 0.1);
    EXPECT_NEAR(Duration(settings.OutputFolder + "/x (2).mp3"), 1.0, 0.1);
  }
}

TEST_F(ConversionRunTest, LosslessAndOggTargetsFollowTheirSettings) {
  MakeTone(src + "/a.wav", 2);
  // Checksum of the source's raw samples as sox decodes them. The WAV and FLAC targets must decode
  // to the same checksum.
  const std::string pcm = ShText("sox " + Q(src + "/a.wav") + " -t raw - | md5sum");
  struct Case {
    const char* format;
    const char* name;
    const char* codec;
  } cases[] = {{"WAV", "a.wav", "pcm_s16le"}, {"FLAC", "a.flac", "flac"}, {"OGG", "a.ogg", "vorbis"}};
  settings.BitRateKbps = 128;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    settings.Format = TargetFormatByName(c.format);
    // All cases write into out; the target names differ by extension.
    TConversionRun& r = MakeRun();
    r.SetEntries(EntriesFor({src + "/a.wav"}));
    ASSERT_TRUE(r.Start());
    ASSERT_TRUE(RunToEnd(r));
    const std::string target = out + "/" + c.name;
    EXPECT_EQ(Probe(target, "stream=codec_name"), c.codec);
    // Vorbis is lossy, so the OGG target is checked by bitrate instead of samples.
    if (std::string(c.format) != "OGG") {
      EXPECT_EQ(ShText("sox " + Q(target) + " -t raw - | md5sum"), pcm);
    } else {
      // "128" picks the quality whose nominal bitrate is nearest 128 kbit/s.
      EXPECT_EQ(Probe(target, "stream=bit_rate"), "128000");
    }
  }
}

}  // namespace
}  // namespace zelvo
