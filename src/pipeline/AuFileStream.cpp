#include "AuFileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "AuException.h"

namespace zelvo {
namespace {

[[noreturn]] void RaiseErrno(int err) { throw EInOutError(std::strerror(err)); }

// Which advisory lock the share bits ask for: 0 none, LOCK_SH or LOCK_EX.
int LockFor(uint16_t Mode, bool writing) {
  const unsigned share = (Mode >> 4) & 0xF;
  switch (share) {
    case 0:
    case 1:
      return LOCK_EX;                         // nobody else may open it
    case 2:
      return writing ? LOCK_EX : LOCK_SH;     // others may only read
    default:
      return 0;                               // others may write: no lock
  }
}

}  // namespace

TAuFileStream::TAuFileStream(const std::string& FileName, uint16_t Mode) { Open(FileName, Mode); }

TAuFileStream::TAuFileStream(const std::u16string& FileName, uint16_t Mode) {
  Open(WideToUtf8(FileName), Mode);
}

void TAuFileStream::Open(const std::string& FileName, uint16_t Mode) {
  const bool create = (Mode & 0xFF00) == 0xFF00;
  int flags = O_CLOEXEC;
  bool writing = true;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_NOFOLLOW;  // a link at the name is never written through
  } else {
    switch (Mode & 3) {
      case 0: flags |= O_RDONLY; writing = false; break;
      case 1: flags |= O_WRONLY; break;
      default: flags |= O_RDWR; break;
    }
  }
  const int fd = ::open(FileName.c_str(), flags, 0666);
  if (fd < 0) RaiseErrno(errno);
  const int lock = LockFor(Mode, writing);
  if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    RaiseErrno(err == EWOULDBLOCK ? EBUSY : err);
  }
  // Truncate only once the lock is ours, so a refused create never empties a file in use;
  // and only a file that holds something: ext4 takes a truncation to zero for a file being
  // replaced and writes all of its new contents out when it is closed (10-25 ms for a
  // 3-minute WAV target, the whole conversion waiting), which a new, empty file does not need.
  struct stat st {};
  if (create && (::fstat(fd, &st) != 0 || st.st_size > 0) && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    RaiseErrno(err);
  }
  FHandle = fd;
}

TAuFileStream::~TAuFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TAuFileStream::Read(void* Buffer, int64_t Count) {
  int64_t total = 0;
  auto* p = static_cast<char*>(Buffer);
  while (total < Count) {
    const ssize_t n = ::read(FHandle, p + total, static_cast<size_t>(Count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    if (n == 0) break;
    total += n;
  }
  return total;
}

int64_t TAuFileStream::Write(const void* Buffer, int64_t Count) {
  FWriteError = 0;
  int64_t total = 0;
  const auto* p = static_cast<const char*>(Buffer);
  while (total < Count) {
    const ssize_t n = ::write(FHandle, p + total, static_cast<size_t>(Count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A short count tells the caller, which raises its own message with this reason.
      FWriteError = errno;
      break;
    }
    if (n == 0) {
      FWriteError = ENOSPC;  // a device that takes nothing more
      break;
    }
    total += n;
  }
  return total;
}

int64_t TAuFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = SEEK_SET;
  if (Origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (Origin == TSeekOrigin::soEnd) whence = SEEK_END;
  const off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  if (r < 0) RaiseErrno(errno);
  return static_cast<int64_t>(r);
}

int64_t TAuFileStream::Size() {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) RaiseErrno(errno);
  return static_cast<int64_t>(st.st_size);
}

void TAuFileStream::SetSize(int64_t NewSize) {
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) RaiseErrno(errno);
}

std::string WideToUtf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToWide(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b >> 5) == 6 && i + 1 < s.size()) {
      c = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((b >> 4) == 14 && i + 2 < s.size()) {
      c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if ((b >> 3) == 30 && i + 3 < s.size()) {
      c = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace zelvo
