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

}  // namespace
