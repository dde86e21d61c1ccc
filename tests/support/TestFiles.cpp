/*
 * Builds per-test scratch folders under ZELVO_TEST_TMP/<short program name> and reads and writes
 * whole files. FreshTestDir wipes and recreates a folder at a fixed path, and its no-argument form
 * names that folder after the running gtest test. TempDir makes a uniquely named folder with
 * mkdtemp and deletes it in its destructor. Both call MakeRemovable before deleting, because a
 * folder a test left read-only would otherwise stop the removal.
 */
#include "TestFiles.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zelvo::testing {

namespace fs = std::filesystem;

namespace {

// Folders a test made read-only (to see a write fail) must become writable again before
// they can be removed.
void MakeRemovable(const fs::path& dir) {
  // Every call below takes this error_code, so a missing path or an unreadable entry ends the walk
  // quietly instead of throwing.
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is never recursed into, and files
  // end the recursion here.
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
  // Permissions are added before listing because an unreadable or unsearchable folder cannot be
  // iterated; the add option keeps the existing bits.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const auto& entry : fs::directory_iterator(dir, ec)) MakeRemovable(entry.path());
}

// The program's short name keeps equal test names in different test programs from sharing a
// folder.
fs::path ProgramTmp() { return fs::path(ZELVO_TEST_TMP) / ::program_invocation_short_name; }

}  // namespace

std::string FreshTestDir(const std::string& name) {
  const fs::path dir = ProgramTmp() / name;
  // The non-error_code remove_all below throws on failure, so read-only leftovers must be opened
  // up first.
  MakeRemovable(dir);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::string FreshTestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Parameterised tests give names such as suite "Cases/Cp1251Conversion" and test
  // "WideToAnsiReplacesWhatThePageLacks/Cyrillic"; replacing '/' keeps the result one path
  // component.
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return FreshTestDir(name);
}

TempDir::TempDir(const std::string& name) {
  const fs::path base = ProgramTmp();
  fs::create_directories(base);
  // mkdtemp rewrites the trailing XXXXXX in place, so "cp1251" becomes a folder such as "cp1251-"
  // plus six random characters.
  std::string pattern = (base / (name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

TempDir::~TempDir() {
  MakeRemovable(dir_);
  std::error_code ec;
  // The error_code form keeps the destructor from throwing.
  fs::remove_all(dir_, ec);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector, because the failed stream's iterator
  // equals the end iterator.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator's order is unspecified; sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zelvo::testing
