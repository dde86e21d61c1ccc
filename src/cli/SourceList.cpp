/*
 * Turns the command-line arguments into one flat list of files, with the Files, Subfolders and
 * Roots vectors kept index-aligned. CollectSources checks each argument with stat. A folder is
 * searched by SearchFolder, and anything else goes in as it stands. SearchFolder lists one folder,
 * appends its sorted readable files, then descends into its sorted subfolders, sharing one set of
 * visited folders across all arguments.
 */
#include "SourceList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "OutputNaming.h"
#include "FormatRegistry.h"

namespace zelvo::cli {

namespace {

namespace fs = std::filesystem;

std::string Join(const std::string& Folder, const std::string& Name) {
  // Avoids a doubled slash when the argument ends in '/': "music/" and "a.wav" give "music/a.wav".
  return !Folder.empty() && Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

// Folders already searched, so a link back up the tree cannot loop.
using TVisited = std::set<std::pair<dev_t, ino_t>>;

void SearchFolder(const std::string& Folder, const std::string& Subfolder, const std::string& Root,
                  bool Recursive, TSourceList& List, TVisited& Visited) {
  struct stat st {};
  // Visited spans every argument, so a folder given twice or reached again through a link is
  // listed once. If stat fails, nothing is recorded and the iterator below reports the error.
  if (::stat(Folder.c_str(), &st) == 0 && !Visited.insert({st.st_dev, st.st_ino}).second) return;
  std::error_code ec;
  fs::directory_iterator it(Folder, ec);
  if (ec) {
    List.Errors.push_back(Folder + ": " + ec.message());
    return;
  }
  std::vector<std::string> files, folders;
  // increment(ec) makes a failure part-way through end the loop and be reported below, instead of
  // throwing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    // A failed type check counts as not a folder, so the entry falls through to the extension
    // test.
    if (it->is_directory(typeError)) {
      if (Recursive) {
        folders.push_back(name);
      } else {
        List.SubfoldersLeft = true;
      }
    } else if (IsReadableExtension(LowerExtension(name))) {
      files.push_back(name);
    }
  }
  if (ec) List.Errors.push_back(Folder + ": " + ec.message());
  // Sorting makes the order independent of the order the file system returns names in.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const auto& f : files) {
    List.Files.push_back(Join(Folder, f));
    List.Subfolders.push_back(Subfolder);
    List.Roots.push_back(Root);
  }
  // Subfolder grows one level per call: "a", then "a/b".
  for (const auto& d : folders)
    SearchFolder(Join(Folder, d), Subfolder.empty() ? d : Join(Subfolder, d), Root, Recursive, List, Visited);
}

}  // namespace

TSourceList CollectSources(const std::vector<std::string>& Arguments, bool Recursive) {
  TSourceList list;
  TVisited visited;
  for (const auto& a : Arguments) {
    struct stat st {};
    if (::stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // The folder's own name ("music/" and "music/." are "music"; "." is the current folder's).
      std::error_code ec;
      fs::path whole = fs::weakly_canonical(fs::absolute(a, ec), ec);
      // A path ending in a separator has an empty filename, so its parent carries the name.
      if (whole.filename().empty()) whole = whole.parent_path();
      const std::string root = whole.filename().string();
      SearchFolder(a, "", root, Recursive, list, visited);
    } else {
      // Files given outright get an empty subfolder and root, keeping the three vectors aligned.
      list.Files.push_back(a);
      list.Subfolders.emplace_back();
      list.Roots.emplace_back();
    }
  }
  return list;
}

}  // namespace zelvo::cli
