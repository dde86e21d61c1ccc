#pragma once
// Per-test folders under the build tree (ZELVO_TEST_TMP) and whole-file reading and writing.
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::testing {

// A fresh, empty folder for one test: ZELVO_TEST_TMP/<test program>/<name>. Whatever an
// earlier run left there is removed, read-only folders included.
std::string FreshTestDir(const std::string& name);
// The same, named after the running test ("Suite.Test", '/' of parameterised names as '_').
std::string FreshTestDir();

// A folder of its own under ZELVO_TEST_TMP, removed with its contents by the destructor.
class TempDir {
 public:
  explicit TempDir(const std::string& name);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& file) const { return dir_ + "/" + file; }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadText(const std::string& path);
// Writes a whole file; throws when it cannot, so a fixture is never silently missing.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);
// Names in a folder, hidden ones included (a leftover temporary shows here), sorted.
std::vector<std::string> Listing(const std::string& dir);

}  // namespace zelvo::testing
