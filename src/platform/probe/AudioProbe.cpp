#include "AudioProbe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace zelvo {
namespace {

// Closes the descriptor (and with it the shared lock) on every way out.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void RaiseCannotOpen(const std::string& path, const std::string& why) {
  throw EProbeError("Cannot open file \"" + path + "\". " + why);
}

std::string Utf8(const TagLib::String& s) { return s.to8Bit(true); }

std::vector<std::string> Utf8List(const TagLib::StringList& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(Utf8(s));
  return out;
}

// The values of the first text frame with this id, empty when there is none.
TagLib::StringList FrameValues(TagLib::ID3v2::Tag* tag, const char* id) {
  const auto& frames = tag->frameListMap()[id];
  if (frames.isEmpty()) return {};
  if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames.front()))
    return text->fieldList();
  return TagLib::StringList(frames.front()->toString());
}

std::string First(const TagLib::StringList& list) { return list.isEmpty() ? std::string() : Utf8(list.front()); }

}  // namespace

void TAudioProbe::SetActive(bool Value) {
  if (!Value) {
    FActive = false;
    return;
  }
  FActive = false;
  FFileInfo = {};
  FTexts = {};
  Read();
  FActive = true;
}

void TAudioProbe::Read() {
  // Non-blocking so that a FIFO named by mistake cannot hang the window.
  ScopedFd fd(::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) RaiseCannotOpen(FFileName, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) RaiseCannotOpen(FFileName, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) RaiseCannotOpen(FFileName, std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) RaiseCannotOpen(FFileName, "Not a regular file.");
  // Readers deny writers: a file that a writer holds exclusively is refused.
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) RaiseCannotOpen(FFileName, "The file is in use by another program.");
    RaiseCannotOpen(FFileName, std::strerror(errno));
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  // TagLib closes the descriptor it is given; ours keeps the lock until we are done.
  const int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) RaiseCannotOpen(FFileName, std::strerror(errno));
  TagLib::FileStream stream(copy, true);
  if (!stream.isOpen()) {
    ::close(copy);
    RaiseCannotOpen(FFileName, "The file cannot be read.");
  }

  std::unique_ptr<TagLib::IOStream> bounded = FBoundedOpener ? FBoundedOpener(FFileName) : nullptr;
  TagLib::IOStream* io = bounded != nullptr ? bounded.get() : static_cast<TagLib::IOStream*>(&stream);

  // TagLib recognises the format by content. Anything it does not know, and MPEG audio,
  // goes through the MPEG reader: first frame after a leading ID3v2 tag, or zeros.
  TagLib::FileRef ref(io, true, TagLib::AudioProperties::Average);
  auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file());
  if (ref.isNull() || mpeg != nullptr) {
    std::unique_ptr<TagLib::MPEG::File> own;
    if (mpeg == nullptr) {
      own = std::make_unique<TagLib::MPEG::File>(io, TagLib::ID3v2::FrameFactory::instance(), true,
                                                 TagLib::AudioProperties::Average);
      mpeg = own.get();
    }
    if (auto* tag = mpeg->ID3v2Tag(false); tag != nullptr && !tag->isEmpty()) {
      FTexts.LeadArtist = Utf8List(FrameValues(tag, "TPE1"));
      FTexts.Band = First(FrameValues(tag, "TPE2"));
      FTexts.Title = First(FrameValues(tag, "TIT2"));
    }
    const auto* props = mpeg->audioProperties();
    if (mpeg->isValid() && props != nullptr && mpeg->firstFrameOffset() >= 0) {
      FFileInfo.LengthInSec = static_cast<uint32_t>(props->lengthInSeconds());
      FFileInfo.Bitrate = static_cast<uint32_t>(props->bitrate());
      FFileInfo.FileSize = st.st_size;
    }
    return;
  }

  if (const auto* props = ref.audioProperties()) {
    FFileInfo.LengthInSec = static_cast<uint32_t>(props->lengthInSeconds());
    FFileInfo.Bitrate = static_cast<uint32_t>(props->bitrate());
  }
  FFileInfo.FileSize = st.st_size;
  const TagLib::PropertyMap tags = ref.file()->properties();
  if (tags.contains("ARTIST")) FTexts.LeadArtist = Utf8List(tags["ARTIST"]);
  if (tags.contains("ALBUMARTIST")) FTexts.Band = First(tags["ALBUMARTIST"]);
  if (tags.contains("TITLE")) FTexts.Title = First(tags["TITLE"]);
}

}  // namespace zelvo
