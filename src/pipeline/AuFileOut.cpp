/*
 * Resolves the writer's target name and opens or frees the file stream the writer owns. A stream
 * set from outside through SetStream is neither opened nor closed here.
 */
#include "AuFileOut.h"

#include <sys/stat.h>

#include "AuException.h"
#include "AuFileStream.h"

namespace zelvo {

void TAuFileOut::SetFileName(const std::string& Value) {
  FWideFileName = Utf8ToWide(Value);
  FFileName = Value;
}

void TAuFileOut::SetWideFileName(const std::u16string& Value) {
  FWideFileName = Value;
  FFileName.clear();
}

// Whatever mode is asked for, the base keeps rewriting.
void TAuFileOut::SetFileMode(TFileOutputMode) { FFileMode = TFileOutputMode::foRewrite; }

std::string TAuFileOut::TargetPath() const {
  return FFileName.empty() ? WideToUtf8(FWideFileName) : FFileName;
}

void TAuFileOut::OpenTargetStream(bool append) {
  if (FStreamAssigned) return;
  if (FWideFileName.empty()) throw EAuException("File name is not assigned.");
  const std::string path = TargetPath();
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // Appending needs an existing file; otherwise fmCreate makes a new file or empties an old one.
  const uint16_t mode = (append && exists) ? static_cast<uint16_t>(FShareMode | fmOpenReadWrite)
                                           : static_cast<uint16_t>(FShareMode | fmCreate);
  FOwnedStream = std::make_unique<TAuFileStream>(path, mode);
  FStream = FOwnedStream.get();
}

void TAuFileOut::CloseTargetStream() {
  if (FStreamAssigned) return;
  FOwnedStream.reset();
  FStream = nullptr;
}

}  // namespace zelvo
