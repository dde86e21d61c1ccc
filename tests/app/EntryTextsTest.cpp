// The entry texts and the folder search, without a window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "EntryTexts.h"
#include "Utils.h"

namespace fs = std::filesystem;
using namespace zelvo;

// FormatDuration prints whole minutes and never rolls over into hours: 3725 s is 62 min 5 s,
// giving "62:05". Seconds are padded to two digits in each case here, and a negative count comes
// out as "0:00".
TEST(EntryTexts, DurationIsMinutesAndSeconds) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0:00"}, {9, "0:09"}, {10, "0:10"}, {59, "0:59"}, {60, "1:00"},
      {61, "1:01"}, {600, "10:00"}, {3725, "62:05"}, {-5, "0:00"},
  };
  // Streaming the input after the check labels a failing case with the seconds that broke it.
  for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatDuration(seconds), text) << seconds;
}

// The type text is the extension in capitals, the bitrate, and the size in whole mebibytes rounded
// down. For example, 1048575 bytes gives 0 and 10485759 gives 9.
TEST(EntryTexts, TypeTextIsExtensionBitrateAndWholeMebibytes) {
  struct Case {
    const char* path;
    uint32_t kbps;
    int64_t size;
    const char* text;
  };
  // "a.b.Flac" takes only the part after the last dot. The dot in "dir.d" is in a folder name, so
  // "noext" has no extension. 5 << 32 bytes is 21474836480, and dividing by 1048576 gives 20480,
  // so a size past 32 bits must not wrap.
  const Case cases[] = {
      {"/m/song.mp3", 320, 9 * 1048576 + 5, "MP3 - 320 kbps [9 Mb]"},
      {"/m/a.b.Flac", 900, 1048575, "FLAC - 900 kbps [0 Mb]"},
      {"/m/a", 128, 1048576, " - 128 kbps [1 Mb]"},  // no extension: nothing before " - "
      {"/m/noext", 0, 0, " - 0 kbps [0 Mb]"},
      {"/m/dir.d/noext", 0, 10485759, " - 0 kbps [9 Mb]"},
      {"/m/тест.wav", 1411, 1048576 * 3, "WAV - 1411 kbps [3 Mb]"},
      {"/m/x.mp3", 64, int64_t(5) << 32, "MP3 - 64 kbps [20480 Mb]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTypeText(c.path, c.kbps, c.size), c.text) << c.path;
}

// The first lead artist wins whenever the list has one, even an empty string. The band is used
// only for an empty list. The two sides are joined by " - " even when both are empty.
TEST(EntryTexts, TitleTakesFirstLeadArtistElseBand) {
  EXPECT_EQ(FormatTitleText({"A", "B"}, "Band", "T"), "A - T");
  EXPECT_EQ(FormatTitleText({}, "Band", "T"), "Band - T");
  EXPECT_EQ(FormatTitleText({}, "", ""), " - ");
  EXPECT_EQ(FormatTitleText({""}, "Band", "T"), " - T");  // an empty first value stays empty
}

// Each test gets a fresh tree under "d" with a hidden file, a hidden folder, an empty folder, a
// file without an extension, a link to a file, and a folder link inside d/sub that points back to
// d, which makes a cycle.
class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart. remove_all clears whatever an aborted
    // earlier run left behind.
    root_ = fs::path(ZELVO_TEST_TMP) / ("findfiles-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* dir : {"d/sub/deeper", "d/.hidden-dir", "d/empty"}) fs::create_directories(root_ / dir);
    for (const char* file : {"d/a.MP3", "d/b.wav", "d/.h.mp3", "d/sub/c.mp3", "d/sub/deeper/e.mp3",
                             "d/.hidden-dir/f.mp3", "d/noext"})
      std::ofstream(root_ / file) << "x";
    // A search that followed this link would descend into d again without end. None of the
    // expected lists holds a path through "loop".
    fs::create_directory_symlink(root_ / "d", root_ / "d/sub/loop");  // a link back up
    fs::create_symlink(root_ / "d/a.MP3", root_ / "d/link.mp3");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The list is seeded with "kept" to prove that FindFiles appends to what it is given. The seed
  // is removed afterwards so callers compare only the found paths.
  std::vector<std::string> Find(const std::string& folder, const std::string& mask, bool recurse) {
    std::vector<std::string> list{"kept"};
    FindFiles(folder, mask, recurse, list);
    EXPECT_EQ(list.front(), "kept");  // appends, never clears
    list.erase(list.begin());
    return list;
  }
  // The order is checked in its own tests, so checks that only care about the set sort both sides
  // first.
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string P(const std::string& rel) const { return (root_ / rel).string(); }

  fs::path root_;
};

// Only the files of "d" itself are listed. The hidden file and the link to a file count, the
// extensionless file matches "*.*", and subfolders are not listed.
TEST_F(FindFilesTest, FilesOfTheFolderOnlyWithoutRecursion) {
  EXPECT_EQ(Sorted(Find(P("d"), "*.*", false)),
            Sorted({P("d/.h.mp3"), P("d/a.MP3"), P("d/b.wav"), P("d/link.mp3"), P("d/noext")}));
}

// Besides the set of files, this checks that the entry after the first d/sub path is also under
// d/sub. It does not check that d/sub's entries arrive in one run.
TEST_F(FindFilesTest, RecursionIsDepthFirstIncludesHiddenAndSkipsFolderLinks) {
  const auto found = Find(P("d"), "*.*", true);
  EXPECT_EQ(Sorted(found),
            Sorted({P("d/.h.mp3"), P("d/a.MP3"), P("d/b.wav"), P("d/link.mp3"), P("d/noext"),
                    P("d/sub/c.mp3"), P("d/sub/deeper/e.mp3"), P("d/.hidden-dir/f.mp3")}));
  // Depth first: everything under d/sub stands together, where d/sub was met.
  const auto first = std::find_if(found.begin(), found.end(),
                                  [&](const std::string& s) { return s.rfind(P("d/sub/"), 0) == 0; });
  ASSERT_NE(first, found.end());
  EXPECT_EQ(*(first + 1) == P("d/sub/c.mp3") || *(first + 1) == P("d/sub/deeper/e.mp3"), true);
  EXPECT_EQ((first + 1)->rfind(P("d/sub/"), 0), 0u);
}

// Within a folder, its files come first and then its subfolders, each in natural order. "трек 095"
// follows "трек 10" because 95 > 10, and CD2 precedes CD10.
TEST_F(FindFilesTest, NaturalNameOrderFolderByFolder) {
  // Created in an order unlike the expected one; the file system's own order is its own.
  const fs::path n = root_ / "n";
  for (const char* dir : {"n/CD10", "n/CD2"}) fs::create_directories(root_ / dir);
  for (const char* file : {"n/трек 10.mp3", "n/CD10/1.mp3", "n/трек 095.mp3", "n/трек 2.mp3",
                           "n/CD2/b.mp3", "n/трек 140.mp3", "n/CD2/a.mp3", "n/трек 1.mp3"})
    std::ofstream(root_ / file) << "x";
  EXPECT_EQ(Find(n.string(), "*.*", true),
            (std::vector<std::string>{P("n/трек 1.mp3"), P("n/трек 2.mp3"), P("n/трек 10.mp3"),
                                      P("n/трек 095.mp3"), P("n/трек 140.mp3"), P("n/CD2/a.mp3"),
                                      P("n/CD2/b.mp3"), P("n/CD10/1.mp3")}));
}

// Digit runs compare by value, so leading zeros do not count and "10" sorts before "095". Letters
// compare without case. A name is never less than itself, which std::sort needs from a strict
// ordering.
TEST(NaturalNameOrder, DigitRunsCompareAsNumbers) {
  EXPECT_TRUE(NaturalNameLess("2.mp3", "10.mp3"));
  EXPECT_FALSE(NaturalNameLess("10.mp3", "2.mp3"));
  EXPECT_TRUE(NaturalNameLess("track 9", "track 10"));
  EXPECT_TRUE(NaturalNameLess("095", "140"));
  EXPECT_TRUE(NaturalNameLess("10", "095"));  // 10 before 95, padding aside
  EXPECT_TRUE(NaturalNameLess("a", "B"));     // case aside
  EXPECT_FALSE(NaturalNameLess("a", "a"));
}

// A single trailing slash gives the same result as none. "a.MP3" matches "*.mp3", so the mask
// ignores case. A missing folder and an empty folder both give an empty list.
TEST_F(FindFilesTest, TrailingSlashIsDroppedOnceAndMasksMatchNamesAndFolders) {
  EXPECT_EQ(Sorted(Find(P("d") + "/", "*.*", false)), Sorted(Find(P("d"), "*.*", false)));
  EXPECT_EQ(Find(P("d"), "*.wav", true), std::vector<std::string>{P("d/b.wav")});  // "sub" does not match
  EXPECT_EQ(Sorted(Find(P("d"), "*.mp3", false)), Sorted({P("d/.h.mp3"), P("d/a.MP3"), P("d/link.mp3")}));
  EXPECT_TRUE(Find(P("missing"), "*.*", true).empty());
  EXPECT_TRUE(Find(P("d/empty"), "*.*", true).empty());
}

// Searching the root must not double its slash when names are joined. The check covers only what
// the root holds, and an empty result checks nothing.
TEST_F(FindFilesTest, RootIsSearchedAsSlashName) {
  const auto found = Find("/", "*.*", false);
  for (const auto& path : found) {
    EXPECT_EQ(path.rfind("/", 0), 0u);
    EXPECT_NE(path.rfind("//", 0), 0u) << path;
  }
}
