// zelvo-convert run as a user runs it; sox and ffprobe judge the files it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::path(ZELVO_TEST_TMP) / "cli" / (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the converter with a shell-quoted argument string inside dir.
Outcome Convert(const std::string& dir, const std::string& args) {
  const std::string cmd = "cd " + Q(dir) + " && " + Q(ZELVO_CONVERT) + " " + args + " >" +
                          Q(dir + "/.stdout") + " 2>" + Q(dir + "/.stderr");
  const int rc = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  o.out = ReadText(dir + "/.stdout");
  o.err = ReadText(dir + "/.stderr");
  fs::remove(dir + "/.stdout");
  fs::remove(dir + "/.stderr");
  return o;
}

bool Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string ShText(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Files in dir, hidden ones included (a leftover temporary would show here).
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ConvertCommand, ConvertsSampleExactAndPrintsOneLineWhenNotATerminal) {
  const std::string dir = TestDir();
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 24 " + Q(dir + "/in put.wav") + " synth 2 sine 440 sine 550"));
  const Outcome o = Convert(dir, "'in put.wav' --output out.wav");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "in put.wav -> out.wav (2.0 s, 44100 Hz, 24-bit stereo)\n");
  EXPECT_EQ(ShText("sox " + Q(dir + "/out.wav") + " -t raw - | md5sum"),
            ShText("sox " + Q(dir + "/in put.wav") + " -t raw - | md5sum"));
  EXPECT_EQ(ShText("ffprobe -v error -show_entries stream=codec_name,duration_ts -of csv=p=0 " + Q(dir + "/out.wav")),
            "pcm_s24le,88200\n");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"in put.wav", "out.wav"}));
}

TEST(ConvertCommand, DrawsAProgressBarOnATerminal) {
  const std::string dir = TestDir();
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(dir + "/in.wav") + " synth 5 sine 440"));
  // script(1) gives the converter a terminal as its standard output.
  const std::string shown =
      ShText("cd " + Q(dir) + " && script -qec " + Q(Q(ZELVO_CONVERT) + " in.wav -o out.wav") + " /dev/null");
  EXPECT_NE(shown.find("\r["), std::string::npos) << shown;
  EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
  EXPECT_NE(shown.find("in.wav -> out.wav"), std::string::npos) << shown;
  EXPECT_TRUE(fs::exists(dir + "/out.wav"));
}

struct UsageCase {
  const char* name;
  const char* args;
  const char* message;
};

TEST(ConvertCommand, AWrongCommandLineExitsWithTwoAndOneLine) {
  const UsageCase cases[] = {
      {"nothing", "", "zelvo-convert: no source file given\n"},
      {"no_output", "in.wav", "zelvo-convert: no target given (--output FILE)\n"},
      {"output_without_name", "in.wav --output", "zelvo-convert: --output needs a file name\n"},
      {"two_sources", "a.wav b.wav -o c.wav", "zelvo-convert: --output names the target of a single source\n"},
      {"unknown_option", "in.wav -o x.wav --fast", "zelvo-convert: unknown option --fast\n"},
      {"output_twice", "in.wav -o x.wav --output=y.wav", "zelvo-convert: --output is given more than once\n"},
  };
  const std::string dir = TestDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Convert(dir, c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, std::string(c.message) + "Try 'zelvo-convert --help'.\n");
    EXPECT_EQ(o.out, "");
  }
  const Outcome help = Convert(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--output FILE"), std::string::npos);
  EXPECT_TRUE(Listing(dir).empty());
}

struct FailureCase {
  const char* name;
  const char* prepare;  // shell, run in the test folder
  const char* args;
  const char* message;
};

// Failures exit with 1 and one line; the source and an existing target stay as they were,
// and nothing half-written is left behind.
TEST(ConvertCommand, AFailedConversionLeavesEverythingAsItWas) {
  const FailureCase cases[] = {
      {"missing_source", "", "absent.wav -o out.wav", "zelvo-convert: absent.wav: No such file or directory\n"},
      {"not_a_wave_file", "echo not sound > text.wav", "text.wav -o out.wav",
       "zelvo-convert: text.wav: not a WAV file this program can decode\n"},
      {"unreadable_source", "sox -n -r 8000 -c 1 locked.wav synth 0.1 sine 440 && chmod 000 locked.wav",
       "locked.wav -o out.wav", "zelvo-convert: locked.wav: Permission denied\n"},
      {"target_is_the_source", "sox -n -r 8000 -c 1 same.wav synth 0.1 sine 440", "same.wav -o ./same.wav",
       "zelvo-convert: ./same.wav: the target is the source itself\n"},
      {"target_folder_missing", "sox -n -r 8000 -c 1 in.wav synth 0.1 sine 440", "in.wav -o nowhere/out.wav",
       "zelvo-convert: nowhere/out.wav: No such file or directory\n"},
      {"source_is_a_folder", "mkdir folder.wav", "folder.wav -o out.wav", "zelvo-convert: folder.wav: Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TestDir() + "/" + c.name;
    fs::create_directories(dir);
    if (*c.prepare) {
      ASSERT_TRUE(Sh("cd " + Q(dir) + " && " + c.prepare));
    }
    if (std::string(c.name) == "unreadable_source" && ::geteuid() == 0) continue;  // root reads anything
    ASSERT_TRUE(Sh("cd " + Q(dir) + " && echo earlier > out.wav || true"));
    const std::string before = ShText("cd " + Q(dir) + " && md5sum -- * 2>/dev/null");
    const auto namesBefore = Listing(dir);
    const Outcome o = Convert(dir, c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.message);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Listing(dir), namesBefore);
    EXPECT_EQ(ShText("cd " + Q(dir) + " && md5sum -- * 2>/dev/null"), before);
    Sh("chmod -R u+rwx " + Q(dir));
  }
}

}  // namespace
