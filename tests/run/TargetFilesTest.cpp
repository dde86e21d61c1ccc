// Temporary targets: another writer of the output folder cannot redirect them, they are
// placed without following or replacing a link planted meanwhile, and those of a killed run
// are removed by the next one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "OrphanedParts.h"
#include "RunTestSupport.h"
#include "TargetFiles.h"

namespace zelvo {
namespace {

using namespace zelvo::test;
using testing::ReadText;
namespace fs = std::filesystem;

bool IsLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

// What another user who may write to the output folder can do: whenever a temporary entry
// appears there, move it away and put in its place a folder of theirs (or a link) that
// leads the target's name to the victim, and turn the existing target into a link to the
// victim. It cannot enter the run's private folder.
class Racer {
 public:
  Racer(std::string Out, std::string Victim, std::string TargetName)
      : out_(std::move(Out)), victim_(std::move(Victim)), name_(std::move(TargetName)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd_, out_.c_str(), IN_CREATE | IN_MOVED_TO);
    thread_ = std::thread([this] { Loop(); });
  }
  ~Racer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int Swaps() const { return swaps_; }

 private:
  void Loop() {
    alignas(inotify_event) char buffer[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t i = 0; i < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + i);
        i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        const std::string name = e->len ? e->name : "";
        if (name.rfind(".zelvo-", 0) == 0) Attack(out_ + "/" + name);
      }
    }
  }

  void Attack(const std::string& part) {
    const std::string own = out_ + "/.evil-" + std::to_string(++swaps_);
    const std::string link = own + ".lnk";
    fs::create_directory(own);
    ::symlink(victim_.c_str(), (own + "/" + name_).c_str());
    ::symlink(victim_.c_str(), link.c_str());
    // The folder moved away and replaced by one of the attacker's, or by a link.
    if (::rename(part.c_str(), (own + ".moved").c_str()) == 0) {
      ::rename(swaps_ % 2 ? own.c_str() : link.c_str(), part.c_str());
    }
    // The existing target turned into a link to the victim, just before it is replaced.
    const std::string targetLink = own + ".target";
    ::symlink(victim_.c_str(), targetLink.c_str());
    ::rename(targetLink.c_str(), (out_ + "/" + name_).c_str());
  }

  std::string out_, victim_, name_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> swaps_{0};
  std::thread thread_;
};

TEST(TargetFiles, AWriterOfTheOutputFolderCannotRedirectTheTarget) {
  const std::string dir = FreshTestDir();
  const std::string out = dir + "/out", victim = dir + "/victim";
  fs::create_directories(out);
  MakeTone(dir + "/t.wav", 0.05, 1, 8000);
  int wins = 0, swaps = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    FILE* f = std::fopen(victim.c_str(), "w");
    std::fputs("precious", f);
    std::fclose(f);
    fs::copy_file(dir + "/t.wav", out + "/t.mp3");  // an existing target: "overwrite" replaces it
    const std::string before = Md5(victim);
    {
      Racer racer(out, victim, "t.mp3");
      ConvertOne(dir + "/t.wav", "MP3", out);
      swaps += racer.Swaps();
    }
    if (Md5(victim) != before || IsLink(victim)) ++wins;
  }
  EXPECT_EQ(wins, 0);
  EXPECT_GE(swaps, 50);  // the racer really got in
}

TEST(TargetFiles, PlacingRefusesANameTakenSinceTheStart) {
  const std::string dir = FreshTestDir();
  const std::string target = dir + "/a.mp3", victim = dir + "/victim";
  {
    FILE* f = std::fopen(victim.c_str(), "w");
    std::fputs("precious", f);
    std::fclose(f);
  }
  std::string error;
  TPartFile part = TPartFile::Create(target, error);
  ASSERT_TRUE(part) << error;
  EXPECT_EQ(Listing(dir).size(), 2u);  // the victim and the private folder
  struct stat st {};
  ASSERT_EQ(::stat(part.FolderPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Without a file to replace, a link planted at the name stays and is not followed.
  ASSERT_EQ(::symlink(victim.c_str(), target.c_str()), 0);
  EXPECT_EQ(part.Place(target, std::nullopt), EEXIST);
  // Replacing names the file that was there: a link put there since is not that file.
  EXPECT_EQ(part.Place(target, TFileId{st.st_dev, st.st_ino}), EEXIST);
  EXPECT_EQ(ReadText(victim), "precious");
  // The very file named is replaced.
  const auto link = LinkIdOf(target);
  EXPECT_EQ(part.Place(target, link), 0);
  EXPECT_FALSE(IsLink(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(ReadText(victim), "precious");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a.mp3", "victim"}));
}

TEST(TargetFiles, OnlyUnlockedLeftoversAreRemoved) {
  const std::string dir = FreshTestDir();
  std::string error;
  TPartFile live = TPartFile::Create(dir + "/live.mp3", error);
  ASSERT_TRUE(live) << error;
  // A killed run's folder with its file, an old-style file, and names that are not ours.
  fs::create_directory(dir + "/.zelvo-dead01.part");
  FILE* f = std::fopen((dir + "/.zelvo-dead01.part/x.mp3").c_str(), "w");
  std::fputs("partial", f);
  std::fclose(f);
  std::fclose(std::fopen((dir + "/.zelvo-old002.part").c_str(), "w"));
  std::fclose(std::fopen((dir + "/.zelvo-held03.part").c_str(), "w"));
  std::fclose(std::fopen((dir + "/keep.part").c_str(), "w"));
  std::fclose(std::fopen((dir + "/.zelvo-.part").c_str(), "w"));
  const int held = ::open((dir + "/.zelvo-held03.part").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(RemoveOrphanedParts(dir), 2);
  std::vector<std::string> expected{".zelvo-.part", ".zelvo-held03.part",
                                    fs::path(live.FolderPath()).filename().string(), "keep.part"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(dir), expected);
  ::close(held);
  EXPECT_TRUE(fs::exists(live.Path()));
  live.Discard();
  EXPECT_EQ(RemoveOrphanedParts(dir), 1);
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{".zelvo-.part", "keep.part"}));
}

}  // namespace
}  // namespace zelvo
