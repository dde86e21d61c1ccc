// A tag write that cannot complete leaves the file as it was; files of 4 GiB and more are
// refused rather than mis-sized.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Au_Tags.h"
#include "TagTestSupport.h"

namespace zelvo {
namespace {

using namespace zelvo::test;

// Set during static initialisation, as in the other test files, so it is in place before any test
// runs.
const bool kUtf8Page = (setenv("ZELVO_ANSI_CODEPAGE", "UTF-8", 1), true);
// The exit code the child returns when the environment will not let it set up the test.
constexpr int kUnavailable = 77;

// Runs body in a child process and returns its exit code (the child's limits and mounts
// stay its own).
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(Id3v2WriteFailure, FileSizeLimitLeavesTheFileAsItWas) {
  TempDir dir("fsize");
  const std::string path = dir.Path("song.mp3");
  const Bytes audio = Pattern(10000);
  WriteFileBytes(path, audio);
  const int code = InChild([&] {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    // The file may grow by only 8 bytes, but the tag for "Title" needs 32 (10 + 16, padded to 32),
    // so the write must fail part way.
    const rlimit limit{audio.size() + 8, audio.size() + 8};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return kUnavailable;
    Fd fd(path, O_RDWR);
    TId3v2Tags tags;
    tags.SetTitle(u"Title");
    return tags.WriteToFile(fd.get(), true) ? 1 : 0;
  });
  // Here an unavailable limit fails the test instead of skipping it.
  ASSERT_NE(code, kUnavailable);
  EXPECT_EQ(code, 0) << "the write should report failure";
  // The limit applied only to the child, so the parent can read the file back and check it.
  EXPECT_EQ(ReadFileBytes(path), audio);
}

// A small private tmpfs filled to the last page: extending the file succeeds (the new end
// is a hole), claiming the space for the moved contents does not.
TEST(Id3v2WriteFailure, FullFileSystemPutsTheFileBackToItsLengthAndContents) {
  TempDir dir("full");
  const std::string mnt = dir.Path("mnt");
  ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
  const int code = InChild([&] {
    // A private mount namespace keeps the tmpfs out of the parent's view; an unprivileged process
    // can only get one together with a new user namespace.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return kUnavailable;
    // Makes every mount private, so the tmpfs mounted next does not propagate back to the parent's
    // namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kUnavailable;
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) return kUnavailable;
    const std::string song = mnt + "/song.mp3";
    // Ten 4096-byte pages of audio inside a 64 KiB file system.
    const Bytes audio = Pattern(40960);
    WriteFileBytes(song, audio);
    {
      Fd filler(mnt + "/filler", O_WRONLY | O_CREAT);
      const Bytes page(4096, 0x55);
      // Writes pages until write returns 0 or an error, which leaves no free page.
      while (::write(filler.get(), page.data(), page.size()) > 0) {
      }
    }
    TId3v2Tags tags;
    tags.SetTitle(u"Title");
    {
      Fd fd(song, O_RDWR);
      if (tags.WriteToFile(fd.get(), true)) return 1;
      struct stat st {};
      // Code 2: after the failed write, the file must be back to its original 40960 bytes.
      if (::fstat(fd.get(), &st) != 0 || st.st_size != static_cast<off_t>(audio.size())) return 2;
    }
    if (ReadFileBytes(song) != audio) return 3;
    // With room again the same write succeeds.
    ::unlink((mnt + "/filler").c_str());
    Fd fd(song, O_RDWR);
    if (!tags.WriteToFile(fd.get(), true)) return 4;
    const Bytes after = ReadFileBytes(song);
    // The tag for "Title" is 32 bytes, so the audio must follow unchanged at offset 32.
    if (after.size() != audio.size() + 32 || !std::equal(audio.begin(), audio.end(), after.begin() + 32)) return 5;
    return 0;
  });
  // Unlike the file-size test, this one skips when namespaces or tmpfs are not available.
  if (code == kUnavailable) GTEST_SKIP() << "no private tmpfs can be mounted here";
  EXPECT_EQ(code, 0) << "1: reported success, 2: length changed, 3: contents changed, 4/5: retry failed";
}

struct LargeFileCase {
  const char* name;
  uint64_t size;
  bool v1Present;
};

class LargeFile : public ::testing::TestWithParam<LargeFileCase> {};

// Sparse files: only the tag blocks take space.
TEST_P(LargeFile, Id3v1BlockIsReadBelow4GiBAndRefusedFromThere) {
  // ftruncate makes a sparse file, so a file of 4 GiB or more takes almost no disk space.
  TempDir dir("large");
  const std::string path = dir.Path("big.mp3");
  const LargeFileCase& c = GetParam();
  {
    Fd fd(path, O_RDWR | O_CREAT);
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(c.size)), 0);
    Bytes block(128, 0);
    std::memcpy(block.data(), "TAGTitle", 8);
    // Writes a 128-byte block at the very end that starts with "TAG" and has "Title" in the title
    // field.
    ASSERT_EQ(::pwrite(fd.get(), block.data(), 128, static_cast<off_t>(c.size - 128)), 128);
  }
  Fd fd(path, O_RDWR);
  TId3v1Tags tags;
  // The block is found only when the file is below 2^32 bytes.
  EXPECT_EQ(TId3v1Tags::Presents(fd.get()), c.v1Present);
  EXPECT_EQ(tags.ReadFromFile(fd.get()), c.v1Present);
  EXPECT_EQ(tags.Title(), c.v1Present ? "Title" : "");
  EXPECT_FALSE(tags.WriteToFile(fd.get(), false));  // would reach 4 GiB
  struct stat st {};
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  // Every case, including the one just below 4 GiB, expects the write to fail and the size to stay
  // as it was.
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), c.size);
}

// The three sizes sit one byte below, exactly at, and 4096 bytes above 2^32.
INSTANTIATE_TEST_SUITE_P(Cases, LargeFile,
                         ::testing::Values(LargeFileCase{"JustBelow4GiB", (uint64_t{1} << 32) - 1, true},
                                           LargeFileCase{"Exactly4GiB", uint64_t{1} << 32, false},
                                           LargeFileCase{"Above4GiB", (uint64_t{1} << 32) + 4096, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LargeFile, Id3v2TagIsRefusedWhenTheFileIsOrWouldBe4GiB) {
  TempDir dir("large2");
  const std::string path = dir.Path("big.mp3");
  // The frame is 10 + 2 = 12 bytes, so the header declares 12.
  const Bytes tag = Concat({Id3v2Header(3, 0, 0, 12), Frame34("TIT2", {0, 'T'})});  // rewritten: 32 bytes
  // At 2^32 - 20 bytes the tag can still be read, but the write would insert a 32-byte tag in
  // front of the file: 2^32 - 20 + 32 = 2^32 + 12, past the limit.
  for (const uint64_t size : {uint64_t{1} << 32, (uint64_t{1} << 32) - 20}) {
    {
      // O_TRUNC empties the file on each pass before it is sized.
      Fd fd(path, O_RDWR | O_CREAT | O_TRUNC);
      ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(size)), 0);
      ASSERT_EQ(::pwrite(fd.get(), tag.data(), tag.size(), 0), static_cast<ssize_t>(tag.size()));
    }
    Fd fd(path, O_RDWR);
    TId3v2Tags tags;
    const bool below = size < (uint64_t{1} << 32);
    EXPECT_EQ(TId3v2Tags::Presents(fd.get()), below);
    EXPECT_EQ(tags.ReadFromFile(fd.get()), below);
    EXPECT_EQ(tags.Title(), below ? u"T" : u"");
    EXPECT_FALSE(tags.WriteToFile(fd.get(), true));
    struct stat st {};
    ASSERT_EQ(::fstat(fd.get(), &st), 0);
    // The refused write must leave the length untouched in both cases.
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), size);
  }
}

}  // namespace
}  // namespace zelvo
