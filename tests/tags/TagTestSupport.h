#pragma once
// Hand-made tag bytes and file handles for the tag tests, beside the shared helpers.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace zelvo::test {

using testing::Bytes;
using testing::Q;
using testing::ReadFileBytes;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteFileBytes;

// An open file descriptor, closed with its owner.
class Fd {
 public:
  Fd(const std::string& path, int flags);
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  off_t Tell() const { return ::lseek(fd_, 0, SEEK_CUR); }

 private:
  int fd_;
};

Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Text(const std::string& s);
// count bytes of a deterministic pattern, to see that contents survive a move.
Bytes Pattern(size_t count, unsigned seed = 1);

// An ID3v2 header and frames built by hand.
Bytes Id3v2Header(int version, int revision, int flags, uint32_t size);
Bytes Frame34(const std::string& id, const Bytes& data);  // versions 3 and 4, plain size
Bytes Frame2(const std::string& id, const Bytes& data);

}  // namespace zelvo::test
