// zelvo-convert where things go wrong around it: a run killed mid-file, output that cannot be
// written, names that would steer the terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CliTestSupport.h"

extern char** environ;

namespace {

using namespace zelvo::clitest;
namespace fs = std::filesystem;

// The names in a folder that start with ".zelvo-".
std::vector<std::string> Parts(const std::string& dir) {
  std::vector<std::string> parts;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".zelvo-", 0) == 0) parts.push_back(e.path().string());
  return parts;
}

// A run killed with SIGKILL leaves its temporary folder; the next run into that folder
// removes it, and writes its own target as usual.
TEST(ConvertSafety, AKilledRunsPartialFileIsRemovedByTheNextRun) {
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/out");
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(dir + "/long.wav") + " synth 120 sine 440"));
  ASSERT_TRUE(Sh("sox -n -r 8000 -c 1 -b 16 " + Q(dir + "/short.wav") + " synth 0.5 sine 440"));
  const std::string program = ZELVO_CONVERT, out = dir + "/out", source = dir + "/long.wav";
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("-f"), const_cast<char*>("mp3"),
                          const_cast<char*>("-o"), const_cast<char*>(out.c_str()), const_cast<char*>(source.c_str()),
                          nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Killed once it has written something.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::uintmax_t written = 0;
  while (written == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const std::string& p : Parts(out)) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(p, ec)) written += fs::file_size(e.path(), ec);
    }
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_GT(written, 0u);
  ASSERT_EQ(Parts(out).size(), 1u);
  EXPECT_EQ(Listing(out).size(), 1u);  // no target under its own name

  const Outcome o = Convert(dir, "-f mp3 -o out short.wav");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"short.mp3"}));
}

// Sources that hold no sound the readers can decode are failures with a reason, whatever
// the target, and leave no target.
TEST(ConvertSafety, ASourceWithoutDecodableAudioIsNeverConverted) {
  const std::string dir = FreshTestDir();
  ASSERT_TRUE(Sh("cd " + Q(dir) + " && sox -n -r 44100 -c 2 -b 16 tone.wav synth 1 sine 440 && " +
                 "ffmpeg -v error -i tone.wav -c:a wmav2 full.wma && ffmpeg -v error -i tone.wav -c:a libvorbis full.ogg && " +
                 "ffmpeg -v error -i tone.wav -c:a aac full.m4a && flac -s tone.wav -o full.flac && " +
                 "python3 " + Q(ZELVO_CLI_TEST_DIR "/make_empty_sources.py") + " ."));
  struct Case {
    const char* source;
    const char* reason;
  };
  const Case cases[] = {
      {"header-only.wma", "no audio could be decoded from the file"},
      {"headers-only.ogg", "no audio could be decoded from the file"},
      {"no-samples.m4a", "no audio could be decoded from the file"},
      {"empty-data.wav", "no audio could be decoded from the file"},
      {"rate-zero.flac", "the file declares a sample rate of 0"},
  };
  for (const char* format : {"mp3", "wav", "flac"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.source) + " to " + format);
      const std::string out = dir + "/" + format;
      fs::create_directories(out);
      const Outcome o = Convert(dir, std::string("-f ") + format + " -o " + format + " " + c.source);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.err, "zelvo-convert: " + std::string(c.source) + ": " + c.reason + "\n");
      EXPECT_EQ(o.out.find(" -> "), std::string::npos) << o.out;
      EXPECT_EQ(Listing(out), std::vector<std::string>{});
    }
  }
}

}  // namespace

namespace {

// Results that cannot be written make the run a failure: a full disk under the JSON lines, a
// reader that has gone away, and the plain lines too.
TEST(ConvertSafety, ResultsThatCannotBeWrittenFailTheRun) {
  const std::string dir = FreshTestDir();
  ASSERT_TRUE(Sh("sox -n -r 8000 -c 1 -b 16 " + Q(dir + "/a.wav") + " synth 0.3 sine 440"));
  const std::string program = Q(ZELVO_CONVERT);
  struct Case {
    const char* name;
    std::string command;  // prints the converter's exit status last
  };
  const Case cases[] = {
      {"json_to_a_full_disk", program + " --json -f wav -o full a.wav > /dev/full 2> err; echo $?"},
      {"plain_to_a_full_disk", program + " -f wav -o plain a.wav > /dev/full 2> err; echo $?"},
      {"json_to_a_closed_pipe",
       "bash -c '" + program + " --json -f wav -o pipe a.wav 2> err | true; echo ${PIPESTATUS[0]}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShText("cd " + Q(dir) + " && " + c.command), "1\n");
    const std::string err = ReadText(dir + "/err");
    EXPECT_NE(err.find("zelvo-convert: standard output: "), std::string::npos) << err;
  }
  EXPECT_EQ(ShText("cd " + Q(dir) + " && " + program + " --version > /dev/full 2>/dev/null; echo $?"), "1\n");
}

// A full disk is named as the cause, whatever the target format, and nothing is left of the
// target. The disk is a small tmpfs mounted in a mount namespace of the test's own, gone with
// it; where no such file system can be mounted (not root), the test is skipped.
TEST(ConvertSafety, AFullDiskIsNamedAsTheCause) {
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/disk");
  const std::string mount = "mount -t tmpfs -o size=64k zelvo-full " + Q(dir + "/disk");
  if (!Sh("unshare -m sh -c " + Q(mount))) GTEST_SKIP() << "no small file system can be mounted here";
  // Noise: no encoder squeezes ten seconds of it into the disk's 64 KiB.
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(dir + "/noise.wav") + " synth 10 whitenoise vol 0.5"));
  // The disk fills during the sound, or (a file already filling it) before the first byte.
  struct Case {
    const char* format;
    bool fullAlready;
    const char* message;
  };
  const Case cases[] = {
      {"wav", false, "Error writing wave file: No space left on device"},
      {"mp3", false, "Error writing down mp3 file: No space left on device"},
      {"ogg", false, "Error writing ogg file: No space left on device"},
      {"flac", false, "Failed to encode data. No space left on device"},
      {"opus", false, "Error writing opus file: No space left on device"},
      {"wma", false, "Failed to write data: 8007001C: No space left on device"},
      {"wma", true, "Filed to set data writer: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.fullAlready ? ", full already" : ""));
    // The status and what is left on the disk, from inside the namespace.
    const std::string fill = c.fullAlready ? " && (head -c 64k /dev/zero > disk/filler 2>/dev/null; true)" : "";
    const std::string run = mount + fill + " && " + Q(ZELVO_CONVERT) + " -f " + c.format +
                            " -o disk noise.wav > out 2> err; echo \"status $?\"; rm -f disk/filler; ls -A disk";
    EXPECT_EQ(ShText("cd " + Q(dir) + " && unshare -m sh -c " + Q(run)), "status 1\n");
    EXPECT_EQ(ReadText(dir + "/err"), "zelvo-convert: noise.wav: " + std::string(c.message) + "\n");
  }
}

// A name is shown with its control characters escaped: it can neither clear the screen nor
// split the one line per file.
TEST(ConvertSafety, ControlCharactersInNamesAreShownEscaped) {
  const std::string dir = FreshTestDir();
  const std::string name = "a\033[2J\nb.wav";
  ASSERT_TRUE(Sh("sox -n -r 8000 -c 1 -b 16 " + Q(dir + "/" + name) + " synth 0.3 sine 440"));
  const Outcome o = Convert(dir, Q(name) + " -f wav -o out");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "a\\033[2J\\nb.wav -> out/a\\033[2J\\nb.wav (0.3 s, 8000 Hz, 16-bit mono)\n");
  EXPECT_TRUE(fs::exists(dir + "/out/" + name));
  const Outcome failed = Convert(dir, Q(name) + " --output " + Q("out/\t.unknown"));
  EXPECT_EQ(failed.err.find('\033'), std::string::npos) << failed.err;
}

}  // namespace

namespace {

// A tag text of 100 000 characters reaches the target as its first 64 KiB, with a warning
// on standard error and in the JSON result.
TEST(ConvertSafety, AHugeTagTextIsShortenedWithAWarning) {
  const std::string dir = FreshTestDir();
  ASSERT_TRUE(Sh("cd " + Q(dir) + " && ffmpeg -v error -f lavfi -i sine=d=0.3 -metadata title=\"$(head -c 100000 /dev/zero | tr '\\0' t)\" " +
                 "-metadata artist=Someone big.wav"));
  const Outcome o = Convert(dir, "big.wav -f mp3 -o out");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "zelvo-convert: warning: big.wav: a tag text longer than 64 KiB was shortened\n");
  const std::string title = ShText("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " +
                                   Q(dir + "/out/big.mp3"));
  EXPECT_EQ(title, std::string(32768, 't') + "\n");  // 64 KiB of UTF-16
  EXPECT_EQ(ShText("ffprobe -v error -show_entries format_tags=artist -of default=nw=1:nk=1 " + Q(dir + "/out/big.mp3")),
            "Someone\n");
  // The JSON result carries the same warning as a converted file's "warning".
  const Outcome json = Convert(dir, "big.wav --json -f wav -o json");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"status\": \"converted\", \"error\": null, \"warning\": "
                          "\"big.wav: a tag text longer than 64 KiB was shortened\""),
            std::string::npos)
      << json.out;
}

}  // namespace
