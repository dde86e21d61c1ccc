// zelvo-convert over many files: folders, naming, existing targets, parallel conversions,
// JSON, exit codes and Ctrl-C. ffprobe, sox and python3 judge what it does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace zelvo::clitest;
namespace fs = std::filesystem;

// Writes a 16-bit stereo 44.1 kHz WAV of the given length with sox. The default mixes two sines,
// and callers pass other synth terms so their sources differ in content. An ASSERT in a void
// helper only returns from the helper, so a failed sox run marks the test failed but the caller
// goes on.
void Tone(const std::string& path, double seconds, const std::string& tones = "sine 440 sine 660") {
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(path) + " synth " + std::to_string(seconds) + " " + tones)) << path;
}

// A music folder with every readable type, subfolders, a file that only looks like audio and
// files of other types.
void MakeLibrary(const std::string& lib) {
  // Both subfolders have to exist before the tools below write c.ogg and d.mp3 into them.
  fs::create_directories(lib + "/sub/deeper");
  // a.wav is the sound that every other format is encoded from, so b, c, d and e all last one
  // second, which the duration checks rely on.
  Tone(lib + "/a.wav", 1);
  // An upper-case extension must still be recognised; the expected targets show it replaced by a
  // lower-case one, as in UPPER.mp3.
  Tone(lib + "/UPPER.WAV", 1);
  ASSERT_TRUE(Sh("flac -s -o " + Q(lib + "/b.flac") + " " + Q(lib + "/a.wav")));
  ASSERT_TRUE(Sh("oggenc -Q -o " + Q(lib + "/sub/c.ogg") + " " + Q(lib + "/a.wav")));
  ASSERT_TRUE(Sh("lame --quiet " + Q(lib + "/a.wav") + " " + Q(lib + "/sub/deeper/d.mp3")));
  ASSERT_TRUE(Sh("ffmpeg -v error -i " + Q(lib + "/a.wav") + " -c:a wmav2 " + Q(lib + "/e.wma")));
  // broken.mp3 has an audio extension but text inside. It sits in the top folder, so every case,
  // recursive or not, meets it as the single failure.
  ASSERT_TRUE(Sh("echo not sound > " + Q(lib + "/broken.mp3")));
  // notes.txt and cover.jpg must be passed over without a message, which is why the expected error
  // output names only broken.mp3.
  ASSERT_TRUE(Sh("echo notes > " + Q(lib + "/notes.txt")));
  ASSERT_TRUE(Sh("echo jpeg > " + Q(lib + "/sub/cover.jpg")));
}

// The files under dir, as sorted paths relative to it.
std::vector<std::string> FileTree(const std::string& dir) {
  // recursive_directory_iterator throws on a missing folder, so callers create the output folder
  // before they call this.
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir).string());
  // Sorting by bytes makes the result match the literal vectors whatever order the directory
  // yields, with "UPPER.mp3" before "a.mp3".
  std::sort(files.begin(), files.end());
  return files;
}

// name is both the output folder and the trace label, args holds the format and bitrate options,
// codec is what ffprobe must report for every target, and targets are the expected relative paths
// in sorted order.
struct FolderCase {
  const char* name;
  const char* args;
  const char* codec;
  std::vector<std::string> targets;
};

TEST(ConvertBatch, AMixedFolderConvertsEveryReadableFileAndNamesTheOneThatFails) {
  const std::string dir = FreshTestDir();
  MakeLibrary(dir + "/lib");
  // Checksums are taken before any run, so the final comparison shows that none of the three runs
  // changed a source or a non-audio file.
  const std::string before = TreeSums(dir + "/lib");
  const FolderCase cases[] = {
      // Found in subfolders, the targets go into the same subfolders of the output folder.
      {"mp3_recursive", "-r -f mp3 -b 192", "mp3",
       {"UPPER.mp3", "a.mp3", "b.mp3", "e.mp3", "sub/c.mp3", "sub/deeper/d.mp3"}},
      {"wav_recursive", "-r -f wav", "pcm_s16le",
       {"UPPER.wav", "a.wav", "b.wav", "e.wav", "sub/c.wav", "sub/deeper/d.wav"}},
      {"mp3_top_only", "-f mp3", "mp3", {"UPPER.mp3", "a.mp3", "b.mp3", "e.mp3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir + "/" + c.name;
    fs::create_directories(out);
    // The run starts inside dir, so "lib" and the output name are relative, and the printed lines
    // use those same relative paths.
    const Outcome o = Convert(dir, std::string(c.args) + " -j 2 -o " + c.name + " lib");
    // Status 1 means that some file failed while the others still converted.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zelvo-convert: lib/broken.mp3: not an MP3 file this program can decode\n");
    EXPECT_EQ(FileTree(out), c.targets);
    for (const auto& t : c.targets) {
      SCOPED_TRACE(t);
      EXPECT_EQ(Probe(out + "/" + t, "stream=codec_name"), c.codec);
      if (std::string(c.codec) == "mp3") {
        EXPECT_NEAR(Duration(out + "/" + t), 1.0, 0.1);
        // Without -b an MP3 target reads 320000 bit/s, so the converter's MP3 default is 320
        // kbit/s; "-b 192" gives 192000.
        EXPECT_EQ(Probe(out + "/" + t, "stream=bit_rate"), std::string(c.args).find("-b 192") != std::string::npos ? "192000" : "320000");
      } else {
        // d.wav comes from an MP3: its decoder's delay and padding are gone, and the third of
        // a second its reader announces beyond the sound leaves no silence behind it.
        EXPECT_NEAR(Duration(out + "/" + t), 1.0, 0.03);
      }
      // The trailing " (" anchors the match to the whole target name in the line "source -> target
      // (...)", so a shorter name cannot match as a prefix.
      EXPECT_NE(o.out.find(" -> " + std::string(c.name) + "/" + t + " ("), std::string::npos) << o.out;
    }
    // For example, mp3_top_only has four targets, so it expects "4 converted, 1 failed, 0 skipped
    // in ".
    EXPECT_NE(o.out.find(std::to_string(c.targets.size()) + " converted, 1 failed, 0 skipped in "), std::string::npos)
        << o.out;
  }
  EXPECT_EQ(TreeSums(dir + "/lib"), before);
}

TEST(ConvertBatch, TitlesNameTheTargetsSafely) {
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/lib");
  Tone(dir + "/plain.wav", 0.5);
  // t1 carries plain tags, t2 carries an artist and a title that contain "/" and "..", and t3 is a
  // copy with no tags at all.
  ASSERT_TRUE(Sh("cd " + Q(dir) + " && ffmpeg -v error -i plain.wav -metadata artist=Art -metadata title=One lib/t1.wav"
                 " && ffmpeg -v error -i plain.wav -metadata artist=AC/DC -metadata title=../x lib/t2.wav"
                 " && cp plain.wav lib/t3.wav"));
  fs::create_directories(dir + "/titles");
  fs::create_directories(dir + "/numbered");
  Outcome o = Convert(dir, "-f wav --name artist-title -o titles lib");
  EXPECT_EQ(o.status, 0) << o.err;
  // Each "/" becomes "_", so "AC/DC" and "../x" can neither make subfolders nor leave the output
  // folder. t3 has no tags and keeps its file name.
  EXPECT_EQ(Listing(dir + "/titles"), (std::vector<std::string>{"AC_DC - .._x.wav", "Art - One.wav", "t3.wav"}));
  o = Convert(dir, "-f wav --name numbered -o numbered lib");
  EXPECT_EQ(o.status, 0) << o.err;
  // The bracketed number is the source's place in the sorted batch (t1, t2, t3), even though the
  // resulting names sort in a different order.
  EXPECT_EQ(Listing(dir + "/numbered"),
            (std::vector<std::string>{"[0] Art - One.wav", "[1] AC_DC - .._x.wav", "[2] t3.wav"}));
  // Nothing besides the two output folders appears in dir.
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"lib", "numbered", "plain.wav", "titles"}));
}

// status is the expected exit code, listing is the expected content of out, earlierKept says
// whether out/a.mp3 still holds the placeholder text, and line is a piece of standard output.
struct ExistCase {
  const char* name;
  const char* args;
  int status;
  std::vector<std::string> listing;
  bool earlierKept;
  const char* line;  // expected in standard output
};

TEST(ConvertBatch, AnExistingTargetIsRenamedSkippedOrOverwrittenAndASourceNever) {
  const std::string dir = FreshTestDir();
  Tone(dir + "/a.wav", 0.5);
  // No -f is given, and each case expects a.mp3, so MP3 is the default target format.
  const ExistCase cases[] = {
      {"default_renames", "", 0, {"a (1).mp3", "a.mp3"}, true, "a.wav -> out/a (1).mp3 ("},
      {"rename", "--on-exist rename", 0, {"a (1).mp3", "a.mp3"}, true, "a.wav -> out/a (1).mp3 ("},
      {"skip", "--on-exist skip", 0, {"a.mp3"}, true, "a.wav: skipped, out/a.mp3 exists\n"},
      {"overwrite", "--on-exist overwrite", 0, {"a.mp3"}, false, "a.wav -> out/a.mp3 ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an out folder that holds only the placeholder, so no case sees what
    // an earlier case wrote.
    fs::remove_all(dir + "/out");
    fs::create_directories(dir + "/out");
    ASSERT_TRUE(Sh("echo earlier > " + Q(dir + "/out/a.mp3")));
    const Outcome o = Convert(dir, std::string(c.args) + " -o out a.wav");
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(Listing(dir + "/out"), c.listing);
    // Only overwrite replaces the placeholder. Rename writes "a (1).mp3" beside it, and skip
    // writes nothing.
    EXPECT_EQ(ReadText(dir + "/out/a.mp3") == "earlier\n", c.earlierKept);
    EXPECT_NE(o.out.find(c.line), std::string::npos) << o.out;
  }
  // Next to an MP3 source, an MP3 target never replaces it, whatever is asked.
  ASSERT_TRUE(Sh("cd " + Q(dir) + " && lame --quiet a.wav song.mp3"));
  // Reading from stdin keeps the file name out of md5sum's line, so the before and after lines can
  // be compared whole.
  const std::string song = ShText("md5sum < " + Q(dir + "/song.mp3"));
  // With --next-to-source the target's place is song.mp3 itself, and even with overwrite the
  // expected result is "song (1).mp3", not a replaced source.
  const Outcome o = Convert(dir, "--on-exist overwrite --next-to-source song.mp3");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ShText("md5sum < " + Q(dir + "/song.mp3")), song);
  EXPECT_TRUE(fs::exists(dir + "/song (1).mp3"));
}

TEST(ConvertBatch, TwoAtATimeWritesTheSameFilesAsOneAtATime) {
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/lib");
  // The lengths differ (2, 3, 1 and 2 seconds), so with two jobs the files finish in a different
  // order than they start.
  Tone(dir + "/lib/a.wav", 2, "sine 300");
  Tone(dir + "/lib/b.wav", 3, "sine 500");
  Tone(dir + "/lib/c.wav", 1, "pinknoise");
  Tone(dir + "/lib/d.wav", 2, "sine 700 sine 100");
  for (const char* jobs : {"1", "2"}) {
    fs::create_directories(dir + "/j" + jobs);
    const Outcome o = Convert(dir, std::string("-r -j ") + jobs + " -o j" + jobs + " lib");
    EXPECT_EQ(o.status, 0) << o.err;
  }
  EXPECT_EQ(Listing(dir + "/j1"), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "d.mp3"}));
  // The outputs must be byte for byte the same, so running conversions side by side must not
  // change what any encoder writes.
  EXPECT_EQ(TreeSums(dir + "/j1"), TreeSums(dir + "/j2"));
}

TEST(ConvertBatch, JsonGivesOneParsableObjectPerFile) {
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/lib");
  fs::create_directories(dir + "/out");
  // Double quotes in the name check that the JSON strings are escaped.
  Tone(dir + "/lib/a \"quoted\".wav", 0.5);
  ASSERT_TRUE(Sh("echo not sound > " + Q(dir + "/lib/b.wav")));
  const Outcome o = Convert(dir, "--json -j 1 -o out lib");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "zelvo-convert: lib/b.wav: not a WAV file this program can decode\n");
  // The output is saved beside dir, not inside it, so no folder scan of dir sees it.
  std::ofstream(dir + ".json") << o.out;
  // JSON null prints as None in Python, so the converted line shows error None and the failed line
  // shows target None. seconds must be a float in both lines.
  const std::string parsed = ShText(
      "python3 -c 'import json,sys\n"
      "for line in sys.stdin:\n"
      "    o = json.loads(line)\n"
      "    print(o[\"status\"], o[\"source\"], o[\"target\"], o[\"error\"], type(o[\"seconds\"]).__name__)' < " +
      Q(dir + ".json"));
  EXPECT_EQ(parsed,
            "converted lib/a \"quoted\".wav out/a \"quoted\".mp3 None float\n"
            "failed lib/b.wav None lib/b.wav: not a WAV file this program can decode float\n");
  fs::remove(dir + ".json");
}

struct ExitCase {
  const char* name;
  const char* args;
  const char* env;
  int status;
  const char* err;
};

TEST(ConvertBatch, TheExitStatusSaysWhatHappened) {
  const std::string dir = FreshTestDir();
  Tone(dir + "/a.wav", 0.3);
  ASSERT_TRUE(Sh("echo x > " + Q(dir + "/bad.wav")));
  // An empty folder gives status 0 together with the "no audio files found" message.
  fs::create_directories(dir + "/empty");
  const ExitCase cases[] = {
      {"all_converted", "-f wav -o out a.wav", "", 0, ""},
      {"one_failed", "-f wav --on-exist overwrite -o out a.wav bad.wav missing.wav", "", 1,
       "zelvo-convert: bad.wav: not a WAV file this program can decode\n"
       "zelvo-convert: missing.wav: No such file or directory\n"},
      {"only_skipped", "-f wav --on-exist skip -o out a.wav", "", 0, ""},
      {"no_audio_in_folder", "empty", "", 0, "zelvo-convert: no audio files found\n"},
      {"bad_usage", "-f mp3 -b 999 a.wav", "", 2,
       "zelvo-convert: bitrate 999 is out of range: mp3 accepts 8\u2013320 kbit/s\nTry 'zelvo-convert --help'.\n"},
      {"encoder_missing", "-f mp3 -o out a.wav", "ZELVO_DISABLE_LIBS=libmp3lame.so.0", 2,
       "zelvo-convert: cannot write MP3 files: libmp3lame.so.0 library could not be loaded.\n"
       "Try 'zelvo-convert --help'.\n"},
      {"flac_library_missing", "-f flac -o out a.wav", "ZELVO_DISABLE_LIBS=libFLAC.so.12", 2,
       "zelvo-convert: cannot write FLAC files: libFLAC.so.12 library could not be loaded.\n"
       "Try 'zelvo-convert --help'.\n"},
      {"wma_runtime_missing", "-f wma -o out a.wav", "ZELVO_DISABLE_LIBS=libwmvcore.so", 2,
       "zelvo-convert: cannot write WMA files: libwmvcore.so library could not be loaded.\n"
       "Try 'zelvo-convert --help'.\n"},
  };
  // The folder is shared by all cases. all_converted writes a.wav, one_failed overwrites it, skip
  // leaves it, and the status-2 cases exit before writing, so a.wav ends up as the only file.
  fs::create_directories(dir + "/out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Convert places env before the converter's path in the shell line, so ZELVO_DISABLE_LIBS is
    // set only for that one command.
    const Outcome o = Convert(dir, c.args, c.env);
    EXPECT_EQ(o.status, c.status) << o.out;
    EXPECT_EQ(o.err, c.err);
  }
  EXPECT_EQ(Listing(dir + "/out"), (std::vector<std::string>{"a.wav"}));
}

TEST(ConvertBatch, ATerminalShowsEveryRunningFileAndTheWhole) {
  const std::string dir = FreshTestDir();
  Tone(dir + "/first.wav", 3);
  Tone(dir + "/second.wav", 3);
  fs::create_directories(dir + "/out");
  // script gives the converter a pseudo-terminal, so it draws its live display, and writes the
  // typescript to /dev/null, so only what was shown is captured. The inner Q quotes the path and
  // the outer Q quotes the whole command for -c.
  const std::string shown = ShText("cd " + Q(dir) + " && script -qec " +
                                   Q(Q(ZELVO_CONVERT) + " -j 2 -o out first.wav second.wav") + " /dev/null");
  // Each running file has its own line with a percentage, and the whole batch has a bar with a
  // file count, the time left, and "2/2 files" at 100%.
  EXPECT_NE(shown.find("%  first.wav"), std::string::npos) << shown;
  EXPECT_NE(shown.find("%  second.wav"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/2 files"), std::string::npos) << shown;
  EXPECT_NE(shown.find("left"), std::string::npos) << shown;
  EXPECT_NE(shown.find("] 100%  2/2 files"), std::string::npos) << shown;
  EXPECT_NE(shown.find("first.wav -> out/first.mp3 ("), std::string::npos) << shown;
  EXPECT_NE(shown.find("2 converted, 0 failed, 0 skipped in "), std::string::npos) << shown;
}

// The live block fits the terminal in columns, not characters: East Asian names take two
// columns a character, so a line of them cut by characters would wrap and leave stale lines.
TEST(ConvertBatch, TheLiveBlockFitsTheTerminalWithWideNames) {
  const std::string dir = FreshTestDir();
  // Three-second sources keep the live block on screen long enough for it to be redrawn at the
  // narrow width.
  Tone(dir + "/東京の夜の長い名前の曲です.wav", 3);
  Tone(dir + "/音楽のテストのための長い名前.wav", 3);
  fs::create_directories(dir + "/out");
  std::ofstream(dir + ".shown") << ShText(
      "cd " + Q(dir) + " && script -qec " +
      Q("stty cols 40; " + Q(ZELVO_CONVERT) + " -j 2 -o out 東京の夜の長い名前の曲です.wav 音楽のテストのための長い名前.wav") +
      " /dev/null");
  // Every redrawn line (those with a percentage) in terminal columns, as Python counts them.
  const std::string widest = ShText(
      "python3 -c 'import re,sys,unicodedata\n"
      "text = re.sub(r\"\\x1b\\[[0-9;]*[A-Za-z]\", \"\", open(sys.argv[1], encoding=\"utf-8\").read())\n"
      "cols = lambda l: sum(2 if unicodedata.east_asian_width(c) in \"WF\" else 1 for c in l)\n"
      "print(max(cols(l) for l in re.split(r\"[\\r\\n]\", text) if \"%\" in l))' " + Q(dir + ".shown"));
  fs::remove(dir + ".shown");
  // More than 20 columns means the names were shortened rather than dropped, and at most 40 means
  // that no redrawn line wrapped.
  EXPECT_GT(std::atoi(widest.c_str()), 20) << widest;
  EXPECT_LE(std::atoi(widest.c_str()), 40) << widest;
}

// Starts the converter in dir; its output goes to dir + ".stdout" and ".stderr".
pid_t Spawn(const std::string& dir, const std::vector<std::string>& args) {
  // The parent returns at once with the child's pid, or -1 if fork fails, which the caller's
  // ASSERT_GT catches. Exit code 127 marks a child that could not change folder or exec.
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(dir.c_str()) != 0) ::_exit(127);
  // Output goes beside dir, not into out, so HasPartFile and Listing see only targets.
  const int out = ::open((dir + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open((dir + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // execv needs a null-terminated char* array with the program path as argv[0]. The strings in
  // args outlive the call because the child execs or exits here.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(ZELVO_CONVERT));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(ZELVO_CONVERT, argv.data());
  ::_exit(127);
}

// rfind(prefix, 0) == 0 tests whether a name starts with the prefix, and a name starting with
// ".zelvo-" counts as an unfinished target.
bool HasPartFile(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".zelvo-", 0) == 0) return true;
  return false;
}

// Ctrl-C, kill, a closed terminal (or lost ssh session) and Ctrl-\ all stop the run cleanly,
// with the shell's 128 + signal as the exit status.
struct StopSignalCase {
  const char* name;
  int signal;
};

class ConvertBatchStopSignal : public ::testing::TestWithParam<StopSignalCase> {};

TEST_P(ConvertBatchStopSignal, StopsCleanlyAndLeavesNoPartialTarget) {
  const int signal = GetParam().signal;
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/lib");
  fs::create_directories(dir + "/out");
  // Four 60-second sources with two jobs and 320 kbit/s keep conversions running when the signal
  // arrives.
  for (const char* n : {"a", "b", "c", "d"}) Tone(dir + "/lib/" + n + ".wav", 60);
  const std::string before = TreeSums(dir + "/lib");
  const pid_t pid = Spawn(dir, {"-j", "2", "-b", "320", "-o", "out", "lib"});
  ASSERT_GT(pid, 0);
  // Polls every 20 ms, for up to 120 s, until the first partial file proves that writing has
  // begun.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!HasPartFile(dir + "/out") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(HasPartFile(dir + "/out"));
  // The extra 200 ms lets the partial file grow before the signal is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::kill(pid, signal), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The converter has to handle the signal and exit by itself rather than die from it, with 128 +
  // signal, for example 130 for SIGINT and 143 for SIGTERM.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
  const std::string err = ReadText(dir + ".stderr");
  EXPECT_NE(err.find("zelvo-convert: interrupted: "), std::string::npos) << err;
  EXPECT_NE(err.find(" stopped (unfinished targets removed), "), std::string::npos) << err;
  // Whatever is in the folder is complete; nothing partial is left.
  EXPECT_FALSE(HasPartFile(dir + "/out"));
  // Any target that remains must be whole, meaning the full 60 seconds long.
  for (const auto& name : Listing(dir + "/out")) EXPECT_NEAR(Duration(dir + "/out/" + name), 60.0, 0.1) << name;
  // Fewer than four targets shows that the run really was cut short.
  EXPECT_LT(Listing(dir + "/out").size(), 4u);
  EXPECT_EQ(TreeSums(dir + "/lib"), before);
  fs::remove(dir + ".stdout");
  fs::remove(dir + ".stderr");
}

// `zelvo-convert ... | head` once the reader has gone: the converter is not killed by SIGPIPE in
// the middle of a target; it finishes and leaves nothing partial.
TEST(ConvertBatch, AClosedOutputPipeEndsQuietly) {
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/out");
  for (const char* n : {"a", "b", "c"}) Tone(dir + "/" + n + ".wav", 2);
  // The pipe's reading end is closed before the converter starts (python restores SIGPIPE's
  // default action in the child, as a shell does).
  const std::string closedPipe =
      "import os, subprocess, sys\n"
      "r, w = os.pipe()\n"
      "os.close(r)\n"
      "rc = subprocess.call(sys.argv[1:], stdout=w)\n"
      "sys.exit(200 - rc if rc < 0 else rc)\n";
  for (const char* json : {"", "--json "}) {
    fs::remove_all(dir + "/out");
    fs::create_directories(dir + "/out");
    int status = -1;
    // In the shell line, "2>&1 >/dev/null" sends stderr to the captured text and stdout to
    // /dev/null, while the converter itself writes its stdout into the closed pipe.
    const std::string err =
        zelvo::testing::RunCommand("cd " + Q(dir) + " && python3 -c " + Q(closedPipe) + " " + Q(ZELVO_CONVERT) +
                                       " " + json + "-j 1 -f wav -o out a.wav b.wav c.wav 2>&1 >/dev/null",
                                   &status);
    // 0 or 1 means the converter ended by itself; a death by signal would give a status above 200.
    EXPECT_TRUE(status == 0 || status == 1) << json << "status " << status << " (200 - N: killed by signal N)";
    // At most the one line saying the results could not be written.
    EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(HasPartFile(dir + "/out"));
    // All three targets are still written in full, even though no result line could be delivered.
    EXPECT_EQ(Listing(dir + "/out"), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"})) << json;
  }
  // --help and --version write only to stdout, so they must also survive the closed pipe without
  // being killed.
  for (const char* args : {"--help", "--version"}) {
    int status = -1;
    zelvo::testing::RunCommand("python3 -c " + Q(closedPipe) + " " + Q(ZELVO_CONVERT) + " " + args, &status);
    EXPECT_TRUE(status == 0 || status == 1) << args << ": status " << status << " (200 - N: killed by signal N)";
  }
}

// The name generator turns each case into a readable test-name suffix such as "SIGINT".
INSTANTIATE_TEST_SUITE_P(Signals, ConvertBatchStopSignal,
                         ::testing::Values(StopSignalCase{"SIGINT", SIGINT}, StopSignalCase{"SIGTERM", SIGTERM},
                                           StopSignalCase{"SIGHUP", SIGHUP}, StopSignalCase{"SIGQUIT", SIGQUIT}),
                         [](const ::testing::TestParamInfo<StopSignalCase>& info) { return info.param.name; });

}  // namespace
