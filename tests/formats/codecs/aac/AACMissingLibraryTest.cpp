// Without libfaad.so.2 both readers raise "libfaad.so.2 library could not be loaded.";
// without libmp4ff.so the MP4 reader raises "libmp4ff.so library could not be loaded.". A
// later use loads the library once it is there. A library once loaded stays loaded, so each
// case runs in a child process of this test program with ZELVO_DISABLE_LIBS naming it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "AacFixtures.h"
#include "Au_AAC.h"
#include "DynamicLibrary.h"
#include "PipelineDriving.h"
#include "Subprocess.h"
#include "TestFiles.h"

namespace zelvo::testing {
namespace {

void RunChild(const std::string& disabled, const std::string& test) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  int status = -1;
  const std::string output =
      RunCommand("ZELVO_DISABLE_LIBS=" + disabled + " " + Q(self) +
                     " --gtest_also_run_disabled_tests --gtest_filter=AACMissingLibraryChild." + test + " 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(AACMissingLibrary, DecoderMissing) { RunChild("libfaad.so.2", "DISABLED_Decoder"); }
TEST(AACMissingLibrary, ContainerLibraryMissing) { RunChild("libmp4ff.so", "DISABLED_Container"); }

// Opening, Valid and a whole read all give the message; the reader works once the library
// can load.
void ExpectMissing(TAuTaggedFileIn& in, const std::string& message) {
  try {
    in.SampleRate();
    ADD_FAILURE() << "opening must raise";
  } catch (const EAuException& e) {
    EXPECT_EQ(e.what(), message);
  }
  EXPECT_FALSE(in.Valid());
  const ReadOutcome read = TryReadAll(in);
  EXPECT_EQ(read.error, message);
  EXPECT_TRUE(read.data.empty());
}

// Run only by the tests above, in a process where the library cannot load.
TEST(AACMissingLibraryChild, DISABLED_Decoder) {
  ASSERT_TRUE(LibraryDisabled("libfaad.so.2"));
  const std::string dir = FreshTestDir("missing_decoder");
  ASSERT_TRUE(MakeAac(dir + "/in.m4a", {2, 44100, 0.5}));
  ASSERT_TRUE(MakeAac(dir + "/in.aac", {2, 44100, 0.5}));
  TMP4In mp4;
  mp4.SetFileName(dir + "/in.m4a");
  ExpectMissing(mp4, "libfaad.so.2 library could not be loaded.");
  TAACIn aac;
  aac.SetFileName(dir + "/in.aac");
  ExpectMissing(aac, "libfaad.so.2 library could not be loaded.");

  ::unsetenv("ZELVO_DISABLE_LIBS");
  EXPECT_FALSE(TryReadAll(mp4).data.empty());
  EXPECT_FALSE(TryReadAll(aac).data.empty());
}

TEST(AACMissingLibraryChild, DISABLED_Container) {
  ASSERT_TRUE(LibraryDisabled("libmp4ff.so"));
  const std::string dir = FreshTestDir("missing_container");
  ASSERT_TRUE(MakeAac(dir + "/in.m4a", {2, 44100, 0.5}));
  TMP4In mp4;
  mp4.SetFileName(dir + "/in.m4a");
  ExpectMissing(mp4, "libmp4ff.so library could not be loaded.");

  ::unsetenv("ZELVO_DISABLE_LIBS");
  EXPECT_FALSE(TryReadAll(mp4).data.empty());
}

}  // namespace
}  // namespace zelvo::testing
