#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "AuStreamedInput.h"

namespace zelvo {

// Base of every file reader: file names, lazy opening to answer format questions, validity
// probing and the time-based range setters. Readers supply OpenSource/CloseSource (both
// under OpenCS; lock order DataCS before OpenCS) and ReadData/SeekSample.
class TAuFileIn : public TAuStreamedInput {
 public:
  explicit TAuFileIn(TComponent* AOwner = nullptr);
  ~TAuFileIn() override;

  // FileName is the file system's bytes (UTF-8); WideFileName the same name as UTF-16.
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value);
  const std::u16string& WideFileName() const { return FWideFileName; }
  void SetWideFileName(const std::u16string& Value);
  void SetStream(TStream* Value) override;

  uint32_t BitsPerSample() override;
  uint32_t Channels() override;
  uint32_t SampleRate() override;
  uint32_t TotalTime() override;
  int64_t TotalSamples() override;

  bool Valid();
  bool SetStartTime(uint32_t Minutes, uint32_t Seconds);
  bool SetEndTime(uint32_t Minutes, uint32_t Seconds);
  void _Jump(int32_t Offs) override;
  void Reset() override;

 protected:
  void InitInput() override;
  void FlushInput() override;
  virtual void OpenSource() = 0;
  virtual void CloseSource() = 0;
  // True for a reader whose announced size is exactly what it holds (and which relies on the
  // run ending there); the length of every other reader is an estimate.
  virtual bool SizeIsExact() const { return false; }

  // The path to open: the bytes given to SetFileName, else WideFileName in UTF-8.
  std::string SourcePath() const;
  // For OpenSource of readers that open their own file: raises "File name is not assigned"
  // when there is neither a stream nor a name, else opens the file in mode $20 unless a
  // stream is assigned.
  void OpenSourceStream();
  // Lets go of the source stream as the input closes: a file the input opened is closed; a
  // stream from outside stays with its owner, rewound to be read again from the start.
  void ReleaseSourceStream() noexcept;

  std::recursive_mutex OpenCS;
  std::string FFileName;
  std::u16string FWideFileName;
  std::atomic<int32_t> FOpened{0};
  std::atomic<bool> FValid{false};
  std::atomic<uint32_t> FBPS{0};
  std::atomic<uint32_t> FSR{0};
  std::atomic<uint32_t> FChan{0};
  std::atomic<uint32_t> FTime{0};
};

}  // namespace zelvo
