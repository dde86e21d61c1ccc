/*
 * Wraps POSIX read, pread, write and pwrite in loops that go on until the whole count is done and
 * retry when a call is interrupted (EINTR). The read loops stop at end of file or on an error and
 * return how many bytes arrived, while the write loops return false instead. Position, Size and
 * SeekTo wrap lseek and fstat. MoveBytes builds an in-file copy on ReadAt and WriteAt.
 */
#include "FileIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zelvo::tagio {

size_t ReadSome(int fd, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    // A zero return is end of file and a negative one other than EINTR is an error; either way the
    // bytes already read stay counted.
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

size_t ReadAt(int fd, void* buf, size_t n, uint64_t offset) {
  auto* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n) {
    // Each call passes its own offset, so the handle's position is never moved.
    const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

bool WriteAll(int fd, const void* buf, size_t n) {
  const auto* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::write(fd, p + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure too, so the loop cannot spin without progress.
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAt(int fd, const void* buf, size_t n, uint64_t offset) {
  const auto* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

std::optional<uint64_t> Position(int fd) {
  const off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos < 0) return std::nullopt;
  return static_cast<uint64_t>(pos);
}

std::optional<uint64_t> Size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
  // Devices and the like: ask the handle, then put it back.
  const auto pos = Position(fd);
  if (!pos) return std::nullopt;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  ::lseek(fd, static_cast<off_t>(*pos), SEEK_SET);
  if (end < 0) return std::nullopt;
  return static_cast<uint64_t>(end);
}

bool SeekTo(int fd, uint64_t offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0; }

bool MoveBytes(int fd, uint64_t from, uint64_t to, uint64_t count) {
  constexpr uint64_t kChunk = uint64_t{1} << 20;
  // The buffer is at most 1 MiB; for count 0 it is empty and the loop never runs.
  std::vector<char> buf(static_cast<size_t>(count < kChunk ? count : kChunk));
  uint64_t done = 0;
  while (done < count) {
    const uint64_t n = count - done < kChunk ? count - done : kChunk;
    // Upwards: from the end back, so no source byte is overwritten before it is copied.
    const uint64_t offset = to > from ? count - done - n : done;
    if (ReadAt(fd, buf.data(), static_cast<size_t>(n), from + offset) != n) return false;
    if (!WriteAt(fd, buf.data(), static_cast<size_t>(n), to + offset)) return false;
    done += n;
  }
  return true;
}

}  // namespace zelvo::tagio
