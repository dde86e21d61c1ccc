#pragma once
#include <string>
#include <vector>

namespace zelvo::cli {

struct TSourceList {
  std::vector<std::string> Files;
  // For each file, its folder relative to the folder argument it was found under ("" for
  // files given outright and for those directly in a folder argument), so that targets in
  // an output folder can keep the source tree's shape.
  std::vector<std::string> Subfolders;
  // For each file, the name of the folder argument it was found under ("" for files given
  // outright), so that each folder argument's targets can go into a folder of its own.
  std::vector<std::string> Roots;
  // Without Recursive: some folder searched has subfolders that were not.
  bool SubfoldersLeft = false;
  // Folders that could not be searched, as one-line errors ("<folder>: <reason>").
  std::vector<std::string> Errors;
};

// The files to convert, in the order given: a file stands for itself (whatever its type, so
// a file that cannot be read fails with its reason), a folder for the readable files in it
// (sorted by name; with Recursive its subfolders' files follow in the same way).
TSourceList CollectSources(const std::vector<std::string>& Arguments, bool Recursive);

}  // namespace zelvo::cli
