#pragma once
// Targets are written under a temporary name beside them and moved into place only when the
// run decides so, so a failed or stopped file never leaves a half-written target under the
// target's name, and an existing file is only replaced by a complete one.
//
// The temporary file lives in a private folder (mode 0700, ".zelvo-XXXXXX.part") made inside
// the output folder and held open: every writer reaches the file through that open folder
// ("/proc/self/fd/N/name"), so another user who can write to the output folder cannot swap
// the name for a link to a file of theirs choosing, not even by renaming the folder away.
// The folder carries an exclusive flock while it lives; a folder whose lock nobody holds is
// left over from a killed run and is removed by the next run that writes there.
#include <sys/types.h>

#include <compare>
#include <optional>
#include <string>

namespace zelvo {

// The identity of an existing file.
struct TFileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  auto operator<=>(const TFileId&) const = default;
};

// Symbolic links followed.
std::optional<TFileId> FileIdOf(const std::string& Path);
// The name itself (a symbolic link is not followed).
std::optional<TFileId> LinkIdOf(const std::string& Path);

// Whether anything (also a dangling link) has this name.
bool NameTaken(const std::string& Path);

// A temporary target in its private folder. Move-only; the destructor discards it.
class TPartFile {
 public:
  TPartFile() = default;
  // Makes the private folder in Target's folder with an empty file named like Target, readable
  // as a new file would be. On failure an empty object and Error says "<target>: <reason>".
  static TPartFile Create(const std::string& Target, std::string& Error);
  TPartFile(TPartFile&& Other) noexcept;
  TPartFile& operator=(TPartFile&& Other) noexcept;
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;
  ~TPartFile();

  explicit operator bool() const { return FFolder >= 0; }
  // The path the writers open.
  const std::string& Path() const { return FPath; }
  // The private folder's own path in the output folder.
  const std::string& FolderPath() const { return FFolderPath; }

  // Moves the file to Target. Replacing names the file Target may replace: only that very
  // file (not a link or file put there meanwhile) is replaced; anything else under the name
  // leaves it alone and gives EEXIST. Returns 0 or the errno of the failure. The private
  // folder is removed either way except on EEXIST, so the caller can try another name.
  int Place(const std::string& Target, std::optional<TFileId> Replacing);
  // Removes the file and its folder (nothing happens when there is none).
  void Discard();

 private:
  int FFolder = -1;      // the private folder, open and locked
  TFileId FFolderId;
  std::string FFolderPath;
  std::string FName;     // the file's name inside the folder
  std::string FPath;
};

}  // namespace zelvo
