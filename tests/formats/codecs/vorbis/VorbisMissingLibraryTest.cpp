// A missing Ogg Vorbis library stops the reader and the writer with the message of the
// first one missing, in the order ogg, vorbis, vorbisfile, vorbisenc, and leaves every file
// alone. A library once loaded stays loaded, so each case runs in a child process of this
// test program with ZELVO_DISABLE_LIBS naming what to miss.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Au_Vorbis.h"
#include "DynamicLibrary.h"
#include "VorbisTestSupport.h"

namespace zelvo::testing {
namespace {

TEST(VorbisMissingLibrary, FirstMissingLibraryIsReported) {
  struct Case {
    const char* disabled;
    const char* message;
  };
  const Case cases[] = {
      {"libogg.so.0", "libogg.so.0 library could not be loaded."},
      {"libvorbis.so.0", "libvorbis.so.0 library could not be loaded."},
      // Each side needs all four, also the one it never calls.
      {"libvorbisfile.so.3", "libvorbisfile.so.3 library could not be loaded."},
      {"libvorbisenc.so.2", "libvorbisenc.so.2 library could not be loaded."},
      {"libvorbisenc.so.2,libvorbisfile.so.3,libogg.so.0", "libogg.so.0 library could not be loaded."},
  };
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disabled);
    int status = -1;
    const std::string output = RunCommand(
        "ZELVO_DISABLE_LIBS=" + ShellQuote(c.disabled) + " ZELVO_EXPECTED_MESSAGE=" +
            ShellQuote(c.message) + " " + ShellQuote(self) +
            " --gtest_also_run_disabled_tests"
            " --gtest_filter=VorbisMissingLibraryChild.DISABLED_ReaderAndWriterRefuse 2>&1",
        &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
}

// The child: run only by the test above, in a process where a library cannot load.
TEST(VorbisMissingLibraryChild, DISABLED_ReaderAndWriterRefuse) {
  const char* expected = std::getenv("ZELVO_EXPECTED_MESSAGE");
  ASSERT_NE(expected, nullptr);
  const std::string dir = FreshTestDir(std::string("missing-") + std::getenv("ZELVO_DISABLE_LIBS"));
  const std::string source = MakeOggWithOggenc(dir, "source", 22050, 1, 0.5);
  const auto sourceBytes = ReadFileBytes(source);

  TVorbisIn reader;
  reader.SetFileName(source);
  try {
    reader.Channels();
    ADD_FAILURE() << "the reader opened the file";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), expected);
  }
  EXPECT_FALSE(reader.Valid());
  EXPECT_THROW(VorbisQualityForBitrate(128, 44100, 2), EAuException);

  // Neither a new target nor an existing one is touched.
  for (const std::string& target : {dir + "/fresh.ogg", source}) {
    SCOPED_TRACE(target);
    TVorbisOut out;
    PcmInput in(SinePcm(22050, 1, 16, 22050), 22050, 1, 16);
    out.SetInput(&in);
    out.SetFileName(target);
    ASSERT_TRUE(RunToEnd(out).done);
    EXPECT_EQ(out.ExceptionMessage(), expected);
    EXPECT_FALSE(in.IsBusy());
  }
  EXPECT_FALSE(FileExists(dir + "/fresh.ogg"));
  EXPECT_TRUE(ReadFileBytes(source) == sourceBytes);
}

}  // namespace
}  // namespace zelvo::testing
