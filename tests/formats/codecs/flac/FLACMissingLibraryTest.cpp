// Without libFLAC the reader and the writer raise "libFLAC.so.12 library could not be
// loaded." and the writer leaves no target; a later use loads the library once it is there.
// A library once loaded stays loaded, so the case runs in a child process of this test
// program with ZELVO_DISABLE_LIBS naming libFLAC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Au_FLAC.h"
#include "DynamicLibrary.h"
#include "FlacTestSupport.h"

namespace zelvo::testing {
namespace {

TEST(FLACMissingLibrary, ReaderAndWriterReportItAndRetryLater) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  int status = -1;
  const std::string output = RunCommand(
      "ZELVO_DISABLE_LIBS=libFLAC.so.12 " + ShellQuote(self) +
          " --gtest_also_run_disabled_tests --gtest_filter=FLACMissingLibraryChild.DISABLED_Missing 2>&1",
      &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Run only by the test above, in a process where libFLAC cannot load.
TEST(FLACMissingLibraryChild, DISABLED_Missing) {
  ASSERT_TRUE(LibraryDisabled("libFLAC.so.12"));
  const std::string dir = FreshTestDir("missing_library");
  const PcmFormat format{2, 16, 44100};
  const auto pcm = MakePcm(format, 3000);
  ASSERT_TRUE(EncodeWithFlacTool(pcm, format, dir + "/in.flac"));
  const std::string message = "libFLAC.so.12 library could not be loaded.";

  TFLACIn in;
  in.SetFileName(dir + "/in.flac");
  try {
    in.BitsPerSample();
    ADD_FAILURE() << "opening must raise";
  } catch (const EAuException& e) {
    EXPECT_EQ(e.what(), message);
  }
  EXPECT_FALSE(in.Valid());
  const ReadOutcome read = TryReadAll(in);
  EXPECT_EQ(read.error, message);
  EXPECT_TRUE(read.data.empty());

  MemoryPcmInput memory(format, pcm);
  TFLACOut out;
  out.SetInput(&memory);
  out.SetFileName(dir + "/out.flac");
  const RunOutcome run = RunToEnd(out);
  EXPECT_TRUE(run.done);
  EXPECT_TRUE(run.threadException);
  EXPECT_EQ(run.message, message);
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.flac"));
  EXPECT_EQ(memory.inits, 0);

  // The library turns up: the next use loads it.
  ::unsetenv("ZELVO_DISABLE_LIBS");
  const ReadOutcome again = TryReadAll(in);
  EXPECT_EQ(again.error, "");
  EXPECT_TRUE(again.data == pcm);
  const RunOutcome second = RunToEnd(out);
  EXPECT_FALSE(second.threadException) << second.message;
  EXPECT_TRUE(std::filesystem::exists(dir + "/out.flac"));
}

}  // namespace
}  // namespace zelvo::testing
