#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zelvo::tagio {

// The ID3 routines keep file positions and sizes below 4 GiB; larger files are refused.
constexpr uint64_t kSizeLimit = uint64_t{1} << 32;

// Reads up to n bytes at the handle's position (retrying short reads and interruptions);
// returns the count read, which is below n at the end of the file or on an error.
size_t ReadSome(int fd, void* buf, size_t n);
// The same at an absolute offset, without moving the handle.
size_t ReadAt(int fd, void* buf, size_t n, uint64_t offset);
// Writes all n bytes at the handle's position / at an offset; false when not all were written.
bool WriteAll(int fd, const void* buf, size_t n);
bool WriteAt(int fd, const void* buf, size_t n, uint64_t offset);

// The handle's position and the file's size; nothing when they cannot be had.
std::optional<uint64_t> Position(int fd);
std::optional<uint64_t> Size(int fd);
bool SeekTo(int fd, uint64_t offset);

// Copies count bytes from offset from to offset to inside the file, in chunks, in the
// direction that never overwrites bytes not yet copied; false when a read or write fails.
bool MoveBytes(int fd, uint64_t from, uint64_t to, uint64_t count);

}  // namespace zelvo::tagio
