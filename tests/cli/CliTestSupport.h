#pragma once
// Running zelvo-convert as a user does, and the shell tools that make sources and judge
// targets.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zelvo::clitest {

inline std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A fresh folder named after the running test.
inline std::string TestDir() {
  namespace fs = std::filesystem;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::path(ZELVO_TEST_TMP) / "cli" / (std::string(info->test_suite_name()) + "." + info->name());
  std::system(("chmod -R u+rwx " + Q(dir.string()) + " 2>/dev/null").c_str());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the converter with a shell-quoted argument string inside dir; its output is caught
// outside dir so a folder scan of dir does not see it.
inline Outcome Convert(const std::string& dir, const std::string& args, const std::string& env = "") {
  const std::string outFile = dir + ".stdout", errFile = dir + ".stderr";
  const std::string cmd = "cd " + Q(dir) + " && " + env + (env.empty() ? "" : " ") + Q(ZELVO_CONVERT) + " " +
                          args + " >" + Q(outFile) + " 2>" + Q(errFile);
  const int rc = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  o.out = ReadText(outFile);
  o.err = ReadText(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return o;
}

inline bool Sh(const std::string& command) {
  return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

inline std::string ShText(const std::string& command) {
  std::string out;
  FILE* p = ::popen(("{ " + command + "; } 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Files in dir, hidden ones included (a leftover temporary would show here).
inline std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every file under dir with its checksum, so a change anywhere in a tree shows.
inline std::string TreeSums(const std::string& dir) {
  return ShText("cd " + Q(dir) + " && find . -type f -print0 | sort -z | xargs -0 -r md5sum");
}

// What ffprobe reports for the first audio stream or the format, values only.
inline std::string Probe(const std::string& path, const std::string& entries) {
  std::string out = ShText("ffprobe -v error -select_streams a:0 -show_entries " + entries +
                           " -of default=nw=1:nk=1 " + Q(path));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline double Duration(const std::string& path) {
  return std::atof(Probe(path, "format=duration").c_str());
}

}  // namespace zelvo::clitest
