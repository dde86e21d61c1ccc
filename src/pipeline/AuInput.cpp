/*
 * Runs a reader's virtual steps under DataCS. Init wraps InitInput and turns any failure into
 * EAuException, GetData hands out one block from ReadData, and the fill helpers loop over blocks
 * into a caller's buffer. The first warning of a run is kept under its own lock.
 */
#include "AuInput.h"

#include <cstring>
#include <exception>
#include <string>

#include "AuException.h"
#include "MainThreadQueue.h"

namespace zelvo {

namespace {

// Copies blocks from Read into Buffer until it is full or Read has no more (EndOfData).
template <class TRead>
uint32_t Gather(void* Buffer, uint32_t BufferSize, bool& EndOfData, TRead Read) {
  auto* out = static_cast<uint8_t*>(Buffer);
  uint32_t gathered = 0;
  EndOfData = false;
  while (gathered < BufferSize) {
    uint8_t* data = nullptr;
    uint32_t bytes = BufferSize - gathered;
    Read(data, bytes);
    // A zero count ends the data. A non-zero count with no pointer copies nothing, and the loop
    // asks again.
    if (bytes == 0) {
      EndOfData = true;
      break;
    }
    if (data != nullptr) {
      std::memcpy(out + gathered, data, bytes);
      gathered += bytes;
    }
  }
  return gathered;
}

}  // namespace

TAuInput::TAuInput(TComponent* AOwner) : TComponent(AOwner) { MarkMainThread(); }

TAuInput::~TAuInput() = default;

std::string TAuInput::Warning() const {
  std::lock_guard lock(FWarningLock);
  return FWarning;
}

void TAuInput::NoteWarning(const std::string& Text) {
  std::lock_guard lock(FWarningLock);
  if (FWarning.empty()) FWarning = Text;
}

void TAuInput::Init() {
  {
    std::lock_guard lock(FWarningLock);
    FWarning.clear();
  }
  std::string failure;
  bool failed = false;
  {
    std::lock_guard lock(DataCS);
    _EndOfStream = false;
    try {
      InitInput();
    } catch (const std::exception& e) {
      _EndOfStream = true;
      failure = e.what();
      failed = true;
    } catch (...) {
      _EndOfStream = true;
      failure = "Unknown error";
      failed = true;
    }
  }
  if (failed) throw EAuException(failure);
}

void TAuInput::Flush() {
  std::lock_guard lock(DataCS);
  FlushInput();
}

void TAuInput::GetData(uint8_t*& Buffer, uint32_t& Bytes) {
  std::lock_guard lock(DataCS);
  ReadData(Buffer, Bytes);
}

uint32_t TAuInput::CopyData(void* Buffer, int32_t BufferSize) {
  if (BufferSize <= 0) return 0;
  uint8_t* data = nullptr;
  uint32_t bytes = static_cast<uint32_t>(BufferSize);
  GetData(data, bytes);
  // One block only, so the result can be less than BufferSize; no data returns 0.
  if (data == nullptr) return 0;
  std::memcpy(Buffer, data, bytes);
  return bytes;
}

uint32_t TAuInput::FillBuffer(void* Buffer, uint32_t BufferSize, bool& EndOfData) {
  return Gather(Buffer, BufferSize, EndOfData,
                [this](uint8_t*& Data, uint32_t& Bytes) { GetData(Data, Bytes); });
}

uint32_t TAuInput::FillBufferUnprotected(void* Buffer, uint32_t BufferSize, bool& EndOfData) {
  if (Buffer == nullptr) return 0;
  // The lock is held across the whole fill and ReadData is called directly, so no other caller's
  // block interleaves. Only this path advances FPosition, by the bytes gathered.
  std::lock_guard lock(DataCS);
  const uint32_t gathered = Gather(Buffer, BufferSize, EndOfData,
                                   [this](uint8_t*& Data, uint32_t& Bytes) { ReadData(Data, Bytes); });
  FPosition += gathered;
  return gathered;
}

void TAuInput::Reset() {
  // Flush errors are swallowed so that Busy is always cleared.
  try {
    Flush();
  } catch (...) {
  }
  Busy = false;
}

}  // namespace zelvo
