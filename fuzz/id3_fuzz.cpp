// Feeds arbitrary bytes to the ID3v1 and ID3v2 readers (they take a file descriptor: the
// input lives in a memory file), then, for half of the inputs, writes what was read into a
// second file and reads that back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Au_Tags.h"

namespace {

int MemoryFile(const char* name) {
  const int fd = memfd_create(name, 0);
  if (fd < 0) std::abort();
  return fd;
}

void Fill(int fd, const uint8_t* data, size_t size) {
  if (ftruncate(fd, 0) != 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int input = MemoryFile("id3-input");
  static const int output = MemoryFile("id3-output");
  Fill(input, data, size);

  zelvo::TId3v1Tags v1;
  zelvo::TId3v1Tags::Presents(input);
  v1.ReadFromFile(input);

  lseek(input, 0, SEEK_SET);
  zelvo::TId3v2Tags v2;
  zelvo::TId3v2Tags::Presents(input);
  if (v2.ReadFromFile(input)) v2.ReadFromFile(input);  // a second tag may follow the first

  // What was read goes out again and is read back (for half of the inputs: the writer's
  // system calls cost more than the readers).
  if (size == 0 || (data[0] & 2) == 0) return 0;
  const uint8_t audio[4] = {0xFF, 0xFB, 0x90, 0x00};
  Fill(output, audio, sizeof audio);
  const bool unicode = size > 0 && (data[0] & 1) != 0;
  v2.WriteToFile(output, unicode);
  v1.WriteToFile(output, unicode);
  lseek(output, 0, SEEK_SET);
  zelvo::TId3v2Tags back2;
  back2.ReadFromFile(output);
  zelvo::TId3v1Tags back1;
  back1.ReadFromFile(output);
  return 0;
}
