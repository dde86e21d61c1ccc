// A missing LAME stops the run with its message and no target; a missing TagLib only skips
// the ID3v2 step. A library once loaded stays loaded, so each case runs in a child process
// of this test program with ZELVO_DISABLE_LIBS naming the library to miss.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Au_LAME.h"
#include "DynamicLibrary.h"
#include "Mp3Referees.h"
#include "SineInput.h"

namespace zelvo::testing {
namespace {

void ExpectChildPasses(const std::string& test, const std::string& disabledLibs) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  int status = -1;
  const std::string output =
      RunCommand("ZELVO_DISABLE_LIBS=" + ShellQuote(disabledLibs) + " " + ShellQuote(self) +
                     " --gtest_also_run_disabled_tests --gtest_filter=" + ShellQuote(test) + " 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(MP3OutMissingLibrary, MissingLameGivesItsMessageAndNoTarget) {
  ExpectChildPasses("MP3OutMissingLibraryChild.DISABLED_MissingLame", "libmp3lame.so.0");
}

TEST(MP3OutMissingLibrary, MissingTagLibOnlySkipsTheId3v2Step) {
  ExpectChildPasses("MP3OutMissingLibraryChild.DISABLED_MissingTagLib", "libtag_c.so.0");
}

// The children: run only by the tests above, in a process where the library cannot load.

TEST(MP3OutMissingLibraryChild, DISABLED_MissingLame) {
  ASSERT_TRUE(LibraryDisabled("libmp3lame.so.0"));
  const std::string dir = FreshTestDir("missing_lame");
  const std::string fresh = dir + "/fresh.mp3";
  const std::string existing = dir + "/existing.mp3";
  std::ofstream(existing) << "earlier contents";
  TMP3Out out;
  EXPECT_FALSE(lame::LameLoaded.load());
  for (const std::string& path : {fresh, existing, fresh}) {
    SCOPED_TRACE(path);
    SineInput input(44100, 2, 16, 44100);
    out.SetInput(&input);
    out.SetFileName(path);
    const RunOutcome run = RunToEnd(out);
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(run.threadException);
    EXPECT_EQ(run.message, "libmp3lame.so.0 library could not be loaded.");
    EXPECT_EQ(input.inits.load(), 0) << "nothing is opened";
    EXPECT_FALSE(out.IsBusy());
    out.SetInput(nullptr);
  }
  EXPECT_FALSE(FileExists(fresh));
  std::ifstream in(existing);
  std::string contents;
  std::getline(in, contents);
  EXPECT_EQ(contents, "earlier contents");
}

TEST(MP3OutMissingLibraryChild, DISABLED_MissingTagLib) {
  ASSERT_TRUE(LibraryDisabled("libtag_c.so.0"));
  const std::string path = FreshTestDir("missing_taglib") + "/untagged.mp3";
  SineInput input(44100, 2, 16, 44100);
  TMP3Out out;
  out.SetInput(&input);
  out.SetFileName(path);
  out.SetEnableVBR(-1);
  out.Id3v1Tags().SetTitle("Title one");
  out.Id3v2Tags().SetTitle(u"Заголовок");
  const RunOutcome run = RunToEnd(out);
  ASSERT_TRUE(run.done);
  EXPECT_FALSE(run.threadException);
  EXPECT_EQ(run.message, "");
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_GT(bytes.size(), 3u);
  EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 3), "ID3") << "no ID3v2 tag";
  const auto header = FirstFrame(bytes);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->offset, 0);
  EXPECT_EQ(header->tagKind, "Xing");
  const auto block = Id3v1Block(bytes);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(*block, BuildId3v1Block(out.Id3v1Tags()));
  const Decoded pcm = DecodeWithMpg123(path);
  ASSERT_TRUE(pcm.ok);
  EXPECT_EQ(pcm.Frames(), 44100u);
}

}  // namespace
}  // namespace zelvo::testing
