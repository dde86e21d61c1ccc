#pragma once
#include <cstdint>
#include <string>

#include "Streams.h"

namespace zelvo {

// Mode words of TAuFileStream.
inline constexpr uint16_t fmCreate = 0xFF00;          // create or truncate, read and write
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareExclusive = 0x0010;  // 0 and 1: no sharing
inline constexpr uint16_t fmShareDenyWrite = 0x0020;  // others may read
inline constexpr uint16_t fmShareDenyRead = 0x0030;   // others may write
inline constexpr uint16_t fmShareDenyNone = 0x0040;   // others may read and write

// A stream over a POSIX file descriptor. The share bits become advisory flock(2) locks:
// a reader that lets others only read takes a shared lock, a writer that shares nothing or
// only reading takes an exclusive one; a lock that cannot be had fails the open, as a
// sharing violation would. Refusals raise EAuException with strerror's text.
class TAuFileStream : public TStream {
 public:
  // FileName is the file system's bytes (UTF-8).
  TAuFileStream(const std::string& FileName, uint16_t Mode);
  TAuFileStream(const std::u16string& FileName, uint16_t Mode);
  ~TAuFileStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  int WriteError() const override { return FWriteError; }

  int Handle() const { return FHandle; }

 private:
  void Open(const std::string& FileName, uint16_t Mode);
  int FHandle = -1;
  int FWriteError = 0;
};

// UTF-16 to UTF-8 for opening wide file names (unpaired surrogates become U+FFFD).
std::string WideToUtf8(const std::u16string& s);
std::u16string Utf8ToWide(const std::string& s);

}  // namespace zelvo
