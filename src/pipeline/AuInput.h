#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Component.h"

namespace zelvo {

// Base of every reader: hands out interleaved PCM blocks (8-bit unsigned, wider signed
// little-endian) to the output it is connected to.
//
// Threads: Init/GetData/Flush run on the output's worker under DataCS; the format
// accessors may be called from any thread at any time. A reader's destructor must call its
// own CloseSource (a base destructor cannot reach the derived override).
class TAuInput : public TComponent {
 public:
  explicit TAuInput(TComponent* AOwner = nullptr);
  ~TAuInput() override;

  virtual uint32_t BitsPerSample() = 0;
  virtual uint32_t Channels() = 0;
  virtual uint32_t SampleRate() = 0;
  virtual uint32_t TotalTime() { return 0; }
  virtual int64_t TotalSamples() { return 0; }

  int64_t Position() const { return FPosition.load(); }
  int64_t Size() const { return FSize.load(); }
  bool IsBusy() const { return Busy.load(); }
  bool Seekable() const { return FSeekable.load(); }
  bool RequestFloat() const { return FFloatRequested.load(); }
  virtual void SetRequestFloat(bool Value) { FFloatRequested = Value; }

  // Start a run: InitInput under DataCS; a failure leaves _EndOfStream set and is raised
  // again as EAuException with the same message.
  void Init();
  // End a run: FlushInput under DataCS.
  void Flush();
  // On entry Bytes is the most wanted; on return Buffer points into memory owned by the
  // input, valid until the next call on it, holding Bytes bytes; 0 means no more data.
  virtual void GetData(uint8_t*& Buffer, uint32_t& Bytes);
  uint32_t CopyData(void* Buffer, int32_t BufferSize);
  uint32_t FillBuffer(void* Buffer, uint32_t BufferSize, bool& EndOfData);
  uint32_t FillBufferUnprotected(void* Buffer, uint32_t BufferSize, bool& EndOfData);
  virtual void Reset();
  void _Lock() { DataCS.lock(); }
  void _Unlock() { DataCS.unlock(); }
  virtual void _Pause() {}
  virtual void _Resume() {}
  virtual void _Jump(int32_t /*Offs*/) {}

  // Why the last run's sound is not the whole source, or empty: set when the source ended
  // early or was damaged after some of it had been decoded (what could be decoded was
  // delivered). Cleared by Init; safe from any thread.
  std::string Warning() const;

 protected:
  // Keeps the first warning of a run.
  void NoteWarning(const std::string& Text);

  virtual void InitInput() = 0;
  virtual void FlushInput() = 0;
  virtual void ReadData(uint8_t*& Buffer, uint32_t& Bytes) = 0;

  std::atomic<int64_t> FPosition{0};
  std::atomic<int64_t> FSize{0};
  std::atomic<uint16_t> FSampleSize{0};
  std::atomic<bool> FSeekable{false};
  std::atomic<bool> Busy{false};
  uint32_t BufStart = 1;  // 1-based index of the next unread byte of the block buffer
  uint32_t BufEnd = 0;    // 1-based index of its last valid byte; empty when BufEnd < BufStart
  std::recursive_mutex DataCS;
  bool _EndOfStream = false;  // under DataCS
  std::atomic<bool> FFloatRequested{false};

 private:
  mutable std::mutex FWarningLock;
  std::string FWarning;  // under FWarningLock
};

}  // namespace zelvo
