#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::test {

using Bytes = std::vector<unsigned char>;

// A fresh folder under the build tree's test-tmp, removed with its contents.
class TempDir {
 public:
  explicit TempDir(const std::string& name);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& file) const { return dir_ + "/" + file; }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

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

void WriteFileBytes(const std::string& path, const Bytes& bytes);
Bytes ReadFileBytes(const std::string& path);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Text(const std::string& s);
// count bytes of a deterministic pattern, to see that contents survive a move.
Bytes Pattern(size_t count, unsigned seed = 1);

// Runs a shell command; returns its standard output, sets status to the exit status.
std::string Shell(const std::string& command, int* status = nullptr);
// Quotes a path for the shell.
std::string Q(const std::string& s);

// An ID3v2 header and frames built by hand.
Bytes Id3v2Header(int version, int revision, int flags, uint32_t size);
Bytes Frame34(const std::string& id, const Bytes& data);  // versions 3 and 4, plain size
Bytes Frame2(const std::string& id, const Bytes& data);

}  // namespace zelvo::test
