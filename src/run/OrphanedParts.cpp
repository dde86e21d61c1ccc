#include "OrphanedParts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace zelvo {

namespace {

bool IsPartName(std::string_view Name) {
  return Name.size() > 12 && Name.substr(0, 7) == ".zelvo-" && Name.substr(Name.size() - 5) == ".part";
}

// Removes the entry Name of Folder when it is a part folder or file of this user that nobody
// holds locked; the lock stays ours until it is gone, so no run can start using it meanwhile.
bool RemoveIfOrphaned(int Folder, const char* Name) {
  const int fd = ::openat(Folder, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat named {};
    const bool same = ::fstatat(Folder, Name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      named.st_dev == st.st_dev && named.st_ino == st.st_ino;
    if (same && S_ISDIR(st.st_mode)) {
      if (DIR* dir = ::fdopendir(::dup(fd))) {
        while (const dirent* e = ::readdir(dir)) {
          if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ::unlinkat(fd, e->d_name, 0);
        }
        ::closedir(dir);
      }
      removed = ::unlinkat(Folder, Name, AT_REMOVEDIR) == 0;
    } else if (same) {
      removed = ::unlinkat(Folder, Name, 0) == 0;
    }
  }
  ::close(fd);
  return removed;
}

}  // namespace

int RemoveOrphanedParts(const std::string& Folder) {
  DIR* dir = ::opendir(Folder.c_str());
  if (dir == nullptr) return 0;
  const int folder = ::dirfd(dir);
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (IsPartName(e->d_name) && RemoveIfOrphaned(folder, e->d_name)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace zelvo
