#include "TargetFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "OutputNaming.h"

namespace zelvo {

namespace {

std::string RandomSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[pick(device)];
  return suffix;
}

// Makes and opens a folder only this user can enter; -1 with errno on failure. A folder
// swapped in between the mkdir and the open (another user's, or a link) is refused.
int MakePrivateFolder(const std::string& Folder, std::string& Path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Path = Folder + "/.zelvo-" + RandomSuffix() + ".part";
    if (::mkdir(Path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    const int fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) continue;
      return -1;
    }
    // Another run's clean-up may hold the lock of a folder it found unlocked and remove it:
    // waiting for the lock and then finding the folder gone means trying a new one.
    struct stat st {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
    if (st.st_uid != ::geteuid() || st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    ::fchmod(fd, 0700);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

// Unlinks every entry in the open folder (subfolders stay: nothing here makes them).
void EmptyFolder(int Folder) {
  const int listing = ::dup(Folder);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    ::unlinkat(Folder, e->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

std::optional<TFileId> FileIdOf(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return std::nullopt;
  return TFileId{st.st_dev, st.st_ino};
}

std::optional<TFileId> LinkIdOf(const std::string& Path) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) return std::nullopt;
  return TFileId{st.st_dev, st.st_ino};
}

bool NameTaken(const std::string& Path) { return LinkIdOf(Path).has_value(); }

TPartFile TPartFile::Create(const std::string& Target, std::string& Error) {
  TPartFile part;
  const int folder = MakePrivateFolder(FolderPart(Target), part.FFolderPath);
  if (folder < 0) {
    Error = Target + ": " + std::strerror(errno);
    return {};
  }
  part.FFolder = folder;
  struct stat st {};
  ::fstat(folder, &st);
  part.FFolderId = TFileId{st.st_dev, st.st_ino};
  // The target's own name, so a writer or tagger that goes by the extension sees the right one.
  part.FName = FileNamePart(Target);
  const int fd = ::openat(folder, part.FName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    Error = Target + ": " + std::strerror(errno);
    return {};  // part's destructor removes the folder
  }
  ::close(fd);
  // Through the open folder, not its name: renaming the folder away changes nothing.
  const std::string viaDescriptor = "/proc/self/fd/" + std::to_string(folder);
  const auto reached = FileIdOf(viaDescriptor);
  part.FPath = (reached && *reached == part.FFolderId ? viaDescriptor : part.FFolderPath) + "/" + part.FName;
  return part;
}

TPartFile::TPartFile(TPartFile&& Other) noexcept { *this = std::move(Other); }

TPartFile& TPartFile::operator=(TPartFile&& Other) noexcept {
  if (this == &Other) return *this;
  Discard();
  FFolder = std::exchange(Other.FFolder, -1);
  FFolderId = Other.FFolderId;
  FFolderPath = std::move(Other.FFolderPath);
  FName = std::move(Other.FName);
  FPath = std::move(Other.FPath);
  return *this;
}

TPartFile::~TPartFile() { Discard(); }

int TPartFile::Place(const std::string& Target, std::optional<TFileId> Replacing) {
  if (FFolder < 0) return ENOENT;
  const char* from = FName.c_str();
  // Replace only the file that had the name when the run chose to replace it; a link or
  // file planted since is neither followed nor replaced.
  const bool replace = Replacing && LinkIdOf(Target) == Replacing;
  int err = 0;
  if (replace) {
    if (::renameat(FFolder, from, AT_FDCWD, Target.c_str()) != 0) err = errno;
  } else if (::renameat2(FFolder, from, AT_FDCWD, Target.c_str(), RENAME_NOREPLACE) != 0) {
    err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // A file system without the no-replace move: a hard link refuses an existing name too.
      if (::linkat(FFolder, from, AT_FDCWD, Target.c_str(), 0) == 0) {
        err = 0;
      } else if (errno == EEXIST || NameTaken(Target)) {
        err = EEXIST;
      } else {
        // Nor hard links: the last resort checks and moves (not atomic).
        err = ::renameat(FFolder, from, AT_FDCWD, Target.c_str()) == 0 ? 0 : errno;
      }
    }
  }
  if (err == EEXIST) return err;
  Discard();
  return err;
}

void TPartFile::Discard() {
  if (FFolder < 0) return;
  EmptyFolder(FFolder);
  // Removed by name only while the name is still this folder.
  if (LinkIdOf(FFolderPath) == FFolderId) ::unlinkat(AT_FDCWD, FFolderPath.c_str(), AT_REMOVEDIR);
  ::close(FFolder);
  FFolder = -1;
  FPath.clear();
}

}  // namespace zelvo
