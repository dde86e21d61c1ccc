#pragma once
// Targets are written under a hidden temporary name beside them and moved into place only
// when the run decides so, so a failed or stopped file never leaves a half-written target
// under the target's name, and an existing file is only replaced by a complete one.
#include <sys/types.h>

#include <compare>
#include <optional>
#include <string>

namespace zelvo {

// The identity of an existing file (symbolic links followed).
struct TFileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  auto operator<=>(const TFileId&) const = default;
};

std::optional<TFileId> FileIdOf(const std::string& Path);

// Whether anything (also a dangling link) has this name.
bool NameTaken(const std::string& Path);

// Creates an empty temporary file in Target's folder, readable as a new file would be.
// Returns its path; on failure "" and Error says "<target>: <reason>".
std::string CreatePartFile(const std::string& Target, std::string& Error);

// Moves Part to Target. Without Replace an existing Target is left alone and EEXIST is
// returned. Returns 0 or the errno of the failure.
int PlacePartFile(const std::string& Part, const std::string& Target, bool Replace);

// Removes a temporary file (no error when it is gone already).
void DiscardPartFile(const std::string& Part);

}  // namespace zelvo
