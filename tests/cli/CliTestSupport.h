#pragma once
// Running zelvo-convert as a user does, beside the shared helpers for the shell tools that
// make sources and judge targets.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport.h"

namespace zelvo::clitest {

using testing::FreshTestDir;
using testing::Listing;
using testing::Probe;
using testing::Q;
using testing::ReadText;
using testing::Sh;
using testing::ShText;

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

// Every file under dir with its checksum, so a change anywhere in a tree shows.
inline std::string TreeSums(const std::string& dir) {
  return ShText("cd " + Q(dir) + " && find . -type f -print0 | sort -z | xargs -0 -r md5sum");
}

inline double Duration(const std::string& path) {
  return std::atof(Probe(path, "format=duration").c_str());
}

}  // namespace zelvo::clitest
