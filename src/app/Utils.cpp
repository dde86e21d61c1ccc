#include "Utils.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <memory>

namespace zelvo {
namespace {

bool MatchesMask(const std::string& mask, const char* name) {
  if (mask == "*.*" || mask == "*") return true;
  return ::fnmatch(mask.c_str(), name, FNM_CASEFOLD) == 0;
}

enum class EntryKind { File, Folder, FolderLink };

EntryKind KindOf(const std::string& path, unsigned char type) {
  if (type == DT_DIR) return EntryKind::Folder;
  if (type == DT_REG) return EntryKind::File;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EntryKind::FolderLink;
  return EntryKind::File;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

void FindFiles(const std::string& Folder, const std::string& Mask, bool Recurse,
               std::vector<std::string>& List) {
  std::string dir = Folder;
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.empty() ? "/" : dir.c_str()));
  if (!handle) return;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!MatchesMask(Mask, entry->d_name)) continue;
    const std::string path = dir + "/" + name;
    switch (KindOf(path, entry->d_type)) {
      case EntryKind::File:
        List.push_back(path);
        break;
      case EntryKind::Folder:
        if (Recurse) FindFiles(path, Mask, Recurse, List);
        break;
      case EntryKind::FolderLink:
        break;
    }
  }
}

}  // namespace zelvo
