#include "AuStreamedInput.h"

#include <exception>

#include "AuException.h"
#include "SourceWarnings.h"

namespace zelvo {

TAuStreamedInput::TAuStreamedInput(TComponent* AOwner) : TAuInput(AOwner) {
  FSeekable = true;
}

void TAuStreamedInput::SetStream(TStream* Value) {
  FOwnedStream.reset();
  FStream = Value;
  FStreamAssigned = Value != nullptr;
}

void TAuStreamedInput::AdoptStream(std::unique_ptr<TStream> Stream) {
  FOwnedStream = std::move(Stream);
  FStream = FOwnedStream.get();
}

void TAuStreamedInput::ReleaseOwnedStream() {
  if (FStreamAssigned) return;
  FOwnedStream.reset();
  FStream = nullptr;
}

// Looping restarts the range on the call after the one that delivered its last bytes, so
// no lap loses its final block and a range shorter than one block keeps looping.
void TAuStreamedInput::RestartLoop() {
  if (FSeekable.load()) {
    int64_t start = FStartSample.load();
    SeekSample(start);
  } else {
    Flush();
    Init();
  }
  FPosition = 0;
}

// One rule for every reader: a source that fails part-way (cut short, damaged) after some
// of its sound was delivered ends there with a warning; one that fails before delivering
// anything fails the run.
bool TAuStreamedInput::ReadOrEndEarly(uint8_t*& Buffer, uint32_t& Bytes) {
  try {
    ReadData(Buffer, Bytes);
    return true;
  } catch (const EInOutError&) {
    throw;
  } catch (const std::exception& e) {
    if (FPosition.load() <= 0) throw;
    NoteWarning(EndedEarlyWarning(e.what()));
  }
  Buffer = nullptr;
  Bytes = 0;
  _EndOfStream = true;
  return false;
}

void TAuStreamedInput::GetData(uint8_t*& Buffer, uint32_t& Bytes) {
  std::lock_guard lock(DataCS);
  const uint32_t requested = Bytes;
  if (FLoopRestartPending) {
    FLoopRestartPending = false;
    RestartLoop();
  }
  if (_EndOfStream) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  if (!ReadOrEndEarly(Buffer, Bytes)) return;
  if (Bytes == 0 && FLoop.load() && FPosition.load() > 0) {
    // The source ended before the range did: start the next lap at once.
    RestartLoop();
    Bytes = requested;
    ReadData(Buffer, Bytes);
  }
  if (Bytes == 0) {
    _EndOfStream = true;
    return;
  }
  FPosition += Bytes;
  const int64_t size = FSize.load();
  if (FSizeBounds && size > 0 && FPosition.load() >= size) {
    // Clipping at the size is what ends a run (or a lap) at the range end.
    if (FPosition.load() > size) {
      Bytes -= static_cast<uint32_t>(FPosition.load() - size);
      FPosition = size;
    }
    if (FLoop.load()) {
      FLoopRestartPending = true;
    } else {
      _EndOfStream = true;
    }
  }
}

bool TAuStreamedInput::Seek(int64_t SampleNum) {
  if (!FSeekable.load()) return false;
  const int64_t total = FTotalSamples.load();
  if (total != 0 && SampleNum > total) return false;
  std::lock_guard lock(DataCS);
  if (!Busy.load()) {
    FStartSample = SampleNum;
    FPosition = SampleNum * FSampleSize.load();
    FEndSample = -1;
    return true;
  }
  try {
    SampleNum += FStartSample.load();
    const bool result = SeekSample(SampleNum);
    FPosition = (SampleNum - FStartSample.load()) * FSampleSize.load();
    return result;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace zelvo
