#pragma once
#include <cstdint>
#include <vector>

namespace zelvo {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A byte stream: read, write, three-way seek, position and size.
class TStream {
 public:
  virtual ~TStream() = default;
  // Return the count actually transferred (0 at the end); errors raise EAuException.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize) = 0;
  // Why the last Write stored fewer bytes than asked, as an errno value; 0 when the stream
  // cannot tell (a memory stream, or nothing failed).
  virtual int WriteError() const { return 0; }

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  // Read/Write exactly Count bytes or raise "Stream read error" / "Stream write error".
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
};

// A growable stream in memory.
class TMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;
  void Clear() { FData.clear(); FPos = 0; }

  const std::vector<uint8_t>& Data() const { return FData; }
  std::vector<uint8_t>& Data() { return FData; }

 private:
  std::vector<uint8_t> FData;
  int64_t FPos = 0;
};

}  // namespace zelvo
