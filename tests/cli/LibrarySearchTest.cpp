// Where the programs look for libraries: only beside themselves and in the system's folders.
// An empty search-path entry, or a relative one, means "the current folder" to the loader, so a
// library planted where a user converts would be loaded and run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace zelvo::clitest;
namespace fs = std::filesystem;

bool IsElf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, sizeof magic);
  return in.gcount() == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// The RUNPATH and RPATH lists readelf shows for a file, one string per list.
std::vector<std::string> SearchPaths(const fs::path& file) {
  std::vector<std::string> lists;
  std::istringstream dynamic(ShText("readelf -d " + Q(file.string())));
  for (std::string line; std::getline(dynamic, line);) {
    if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos) continue;
    const auto open = line.find('['), close = line.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open)
      lists.push_back(line.substr(open + 1, close - open - 1));
  }
  return lists;
}

// An entry is safe when it names a fixed folder or one relative to the file itself.
bool IsSafeEntry(const std::string& entry) {
  return entry.starts_with('/') || entry == "$ORIGIN" || entry.starts_with("$ORIGIN/") ||
         entry == "${ORIGIN}" || entry.starts_with("${ORIGIN}/");
}

TEST(LibrarySearch, NoBuiltProgramOrLibrarySearchesTheCurrentFolder) {
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(ZELVO_BIN_DIR)) {
    if (!entry.is_regular_file() || !IsElf(entry.path())) continue;
    ++checked;
    for (const std::string& list : SearchPaths(entry.path())) {
      std::vector<std::string> entries;
      std::string::size_type start = 0;
      while (true) {
        const auto colon = list.find(':', start);
        entries.push_back(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
      for (const std::string& e : entries)
        EXPECT_TRUE(IsSafeEntry(e)) << entry.path().filename() << " searches \"" << e << "\" (list [" << list << "])";
    }
  }
  // zelvo-convert, the stand-in libraries and the test programs at least.
  EXPECT_GE(checked, 3);
}

// A library that leaves a mark in the folder it was started from when anything loads it.
void PlantLibrary(const std::string& dir, const std::string& soname) {
  const std::string source = dir + "/planted.c";
  std::ofstream(source) << "#include <fcntl.h>\n#include <unistd.h>\n"
                           "__attribute__((constructor)) static void Planted(void) {\n"
                           "  int fd = open(\"PLANTED-LIBRARY-RAN\", O_WRONLY | O_CREAT, 0644);\n"
                           "  if (fd >= 0) close(fd);\n}\n";
  ASSERT_TRUE(Sh("cc -shared -fPIC -o " + Q(dir + "/" + soname) + " " + Q(source))) << soname;
  fs::remove(source);
}

TEST(LibrarySearch, ALibraryPlantedInTheWorkingFolderIsNotLoaded) {
  const std::string dir = FreshTestDir();
  // Loaded at start-up (TagLib), when an MP3 is written (LAME) and when its tags are (TagLib's C API).
  for (const char* soname : {"libtag.so.1", "libmp3lame.so.0", "libtag_c.so.0"}) PlantLibrary(dir, soname);
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(dir + "/in.wav") + " synth 1 sine 440"));
  const Outcome o = Convert(dir, "in.wav --output out.mp3");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(fs::exists(dir + "/PLANTED-LIBRARY-RAN"));
  EXPECT_EQ(Probe(dir + "/out.mp3", "stream=codec_name"), "mp3");
}

}  // namespace
