#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace TagLib {
class IOStream;
}

namespace zelvo {

// Raised when the probe cannot open a file (missing, not a regular file, locked by a writer).
class EProbeError : public std::runtime_error {
 public:
  explicit EProbeError(const std::string& message) : std::runtime_error(message) {}
};

// What the probe learned about the audio of a file. For MPEG audio the values come from
// the first MPEG frame found after a leading ID3v2 tag; when there is no frame all three
// stay 0. Other formats TagLib knows report their own duration and bitrate.
struct TProbeFileInfo {
  uint32_t LengthInSec = 0;  // whole seconds
  uint32_t Bitrate = 0;      // kilobits per second
  int64_t FileSize = 0;      // bytes
};

// The artist and title texts (UTF-8). For MPEG files only an ID3v2 tag counts: LeadArtist
// holds the values of TPE1, Band is TPE2 and Title TIT2. For other formats the format's own
// tag gives the artist values, the album artist and the title.
struct TProbeTexts {
  std::vector<std::string> LeadArtist;
  std::string Band;
  std::string Title;
};

// Reads one file on activation and holds nothing open afterwards. While it reads, the file
// is held with a shared lock, so a writer holding it exclusively makes the probe fail.
class TAudioProbe {
 public:
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }

  bool Active() const { return FActive; }
  // true reads FileName (raising EProbeError when it cannot be opened); false forgets it.
  void SetActive(bool Value);

  // Where a file's tags may be far too large to read whole, the stream to read instead: a
  // view of the file with each oversized tag copied within bounds (the tag code that knows
  // every layout gives it), or null to read the file as it is.
  using TBoundedOpener = std::function<std::unique_ptr<TagLib::IOStream>(const std::string& Path)>;
  void SetBoundedOpener(TBoundedOpener Value) { FBoundedOpener = std::move(Value); }

  const TProbeFileInfo& FileInfo() const { return FFileInfo; }
  const TProbeTexts& Texts() const { return FTexts; }

 private:
  void Read();

  std::string FFileName;
  TBoundedOpener FBoundedOpener;
  bool FActive = false;
  TProbeFileInfo FFileInfo;
  TProbeTexts FTexts;
};

}  // namespace zelvo
