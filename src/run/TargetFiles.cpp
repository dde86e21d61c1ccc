#include "TargetFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "OutputNaming.h"

namespace zelvo {

namespace {

mode_t ProcessUmask() {
  // Read once on the thread that first needs it; the run lives on the main thread.
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

}  // namespace

std::optional<TFileId> FileIdOf(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return std::nullopt;
  return TFileId{st.st_dev, st.st_ino};
}

bool NameTaken(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0;
}

std::string CreatePartFile(const std::string& Target, std::string& Error) {
  const std::string pattern = FolderPart(Target) + "/.zelvo-XXXXXX.part";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemps(name.data(), 5);
  if (fd < 0) {
    Error = Target + ": " + std::strerror(errno);
    return {};
  }
  ::fchmod(fd, 0666 & ~ProcessUmask());
  ::close(fd);
  return name.data();
}

int PlacePartFile(const std::string& Part, const std::string& Target, bool Replace) {
  if (Replace) return ::rename(Part.c_str(), Target.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, Part.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace move: a hard link refuses an existing name too.
  if (::link(Part.c_str(), Target.c_str()) != 0) {
    if (errno == EEXIST) return EEXIST;
    // Nor hard links: the last resort checks and moves (not atomic).
    if (NameTaken(Target)) return EEXIST;
    return ::rename(Part.c_str(), Target.c_str()) == 0 ? 0 : errno;
  }
  ::unlink(Part.c_str());
  return 0;
}

void DiscardPartFile(const std::string& Part) {
  if (!Part.empty()) ::unlink(Part.c_str());
}

}  // namespace zelvo
