#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "AuOutput.h"
#include "Streams.h"

namespace zelvo {

enum class TFileOutputMode { foRewrite = 0, foAppend = 1 };

// An output writing into a byte stream; a stream set from outside is never freed.
class TAuStreamedOutput : public TAuOutput {
 public:
  explicit TAuStreamedOutput(TComponent* AOwner = nullptr) : TAuOutput(AOwner) {}
  TStream* Stream() const { return FStream; }
  void SetStream(TStream* Value) {
    FOwnedStream.reset();
    FStream = Value;
    FStreamAssigned = Value != nullptr;
  }

 protected:
  TStream* FStream = nullptr;
  std::unique_ptr<TStream> FOwnedStream;
  bool FStreamAssigned = false;
};

// Base of every file writer: the target's name, file mode and share mode.
class TAuFileOut : public TAuStreamedOutput {
 public:
  explicit TAuFileOut(TComponent* AOwner = nullptr) : TAuStreamedOutput(AOwner) {}

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value);
  const std::u16string& WideFileName() const { return FWideFileName; }
  void SetWideFileName(const std::u16string& Value);
  TFileOutputMode FileMode() const { return FFileMode; }
  // Writers that can append override this; the base always stores foRewrite.
  virtual void SetFileMode(TFileOutputMode Value);
  uint16_t ShareMode() const { return FShareMode; }
  void SetShareMode(uint16_t Value) { FShareMode = Value; }

 protected:
  // The path to open: the bytes given to SetFileName, else WideFileName in UTF-8.
  std::string TargetPath() const;
  // For PrepareOutput when no stream is assigned: raises "File name is not assigned." for
  // an empty name; opens an existing target for appending (mode ShareMode or 2) when
  // appending is asked for and allowed, else creates it (ShareMode or $FF00).
  void OpenTargetStream(bool append);
  // Frees the stream when the writer opened it.
  void CloseTargetStream();

  std::string FFileName;
  std::u16string FWideFileName;
  TFileOutputMode FFileMode = TFileOutputMode::foRewrite;
  int32_t FAccessMask = 0;
  uint16_t FShareMode = 0;
};

}  // namespace zelvo
