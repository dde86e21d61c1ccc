#include "RunTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "MainThreadQueue.h"

namespace zelvo::test {

namespace fs = std::filesystem;

std::string FreshTestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  const fs::path dir = fs::path(ZELVO_TEST_TMP) / "run" / name;
  std::system(("chmod -R u+rwx " + Q(dir.string()) + " 2>/dev/null").c_str());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

bool Sh(const std::string& command) {
  return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

std::string ShText(const std::string& command) {
  std::string out;
  FILE* p = ::popen(("{ " + command + "; } 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string Md5(const std::string& path) { return ShText("md5sum < " + Q(path)); }

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Probe(const std::string& path, const std::string& entries) {
  std::string out = ShText("ffprobe -v error -select_streams a:0 -show_entries " + entries +
                           " -of default=nw=1:nk=1 " + Q(path));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void MakeTone(const std::string& path, double seconds, int channels, int rate) {
  ASSERT_TRUE(Sh("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
                 Q(path) + " synth " + std::to_string(seconds) + " sine 440 sine 660"))
      << path;
}

bool RunToEnd(TConversionRun& Run) {
  return PumpUntil([&] { return !Run.Converting() && !Run.Busy(); }, std::chrono::seconds(240));
}

std::vector<TRunEntry> EntriesFor(const std::vector<std::string>& Paths) {
  std::vector<TRunEntry> entries;
  for (const auto& p : Paths) entries.push_back({p, " - ", {}});
  return entries;
}

}  // namespace zelvo::test
