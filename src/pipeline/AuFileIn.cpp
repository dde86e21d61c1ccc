/*
 * Shared file-reader logic built on each reader's own OpenSource and CloseSource. The setters
 * switch the source, and the format accessors open it lazily to read the atomic fields it fills.
 * InitInput turns those fields and the start/end sample range into the run's frame size, sample
 * count and byte size. FlushInput closes the source and forgets the range.
 */
#include "AuFileIn.h"

#include <algorithm>
#include <exception>

#include "AuException.h"
#include "AuFileStream.h"
#include "Rounding.h"

namespace zelvo {

TAuFileIn::TAuFileIn(TComponent* AOwner) : TAuStreamedInput(AOwner) {}

TAuFileIn::~TAuFileIn() = default;

// Closes any open source first, so format fields cached from the old source are not reported for
// the new name.
void TAuFileIn::SetFileName(const std::string& Value) {
  CloseSource();
  FWideFileName = Utf8ToWide(Value);
  FFileName = Value;
}

void TAuFileIn::SetWideFileName(const std::u16string& Value) {
  CloseSource();
  FWideFileName = Value;
  FFileName.clear();
}

void TAuFileIn::SetStream(TStream* Value) {
  CloseSource();
  TAuStreamedInput::SetStream(Value);
}

std::string TAuFileIn::SourcePath() const {
  return FFileName.empty() ? WideToUtf8(FWideFileName) : FFileName;
}

void TAuFileIn::OpenSourceStream() {
  // An assigned stream is used as it is. Only a name leads to opening a file, here with a shared
  // advisory lock that still lets others read.
  if (FStreamAssigned) return;
  if (FWideFileName.empty()) throw EAuException("File name is not assigned");
  AdoptStream(std::make_unique<TAuFileStream>(SourcePath(), fmOpenRead | fmShareDenyWrite));
}

void TAuFileIn::ReleaseSourceStream() noexcept {
  // A stream this input opened is freed. An outside stream is only rewound, and a failed seek is
  // swallowed because the method is noexcept.
  if (!FStreamAssigned) {
    ReleaseOwnedStream();
    return;
  }
  try {
    if (FStream != nullptr) FStream->Seek(0, TSeekOrigin::soBeginning);
  } catch (...) {
    // The owner finds out when it reads the stream again.
  }
}

uint32_t TAuFileIn::BitsPerSample() {
  OpenSource();
  return FBPS.load();
}

uint32_t TAuFileIn::Channels() {
  OpenSource();
  return FChan.load();
}

uint32_t TAuFileIn::SampleRate() {
  OpenSource();
  return FSR.load();
}

uint32_t TAuFileIn::TotalTime() {
  OpenSource();
  const uint32_t rate = FSR.load(), chan = FChan.load(), bps = FBPS.load();
  // Example: 1,764,000 bytes at 44100 Hz, 2 channels and 16 bits give 1,764,000 / 176,400 = 10
  // seconds. A zero divisor, including bps below 8, yields 0.
  if (rate == 0 || chan == 0 || bps / 8 == 0) return 0;
  const double seconds = static_cast<double>(FSize.load()) /
                         (static_cast<double>(rate) * chan * (bps / 8));
  return static_cast<uint32_t>(RoundHalfEven(seconds));
}

int64_t TAuFileIn::TotalSamples() {
  OpenSource();
  const int64_t frame = (static_cast<int64_t>(FChan.load()) * FBPS.load()) / 8;
  const int64_t size = FSize.load();
  // A source without a frame size (zero channels or bits) has no frames to count.
  FTotalSamples = (size > 0 && frame > 0) ? size / frame : -1;
  return FTotalSamples.load();
}

bool TAuFileIn::Valid() {
  // With neither a stream nor a name nothing is opened, and the last known result is returned.
  if (!FStreamAssigned && FWideFileName.empty()) return FValid.load();
  try {
    OpenSource();
  } catch (...) {
    FValid = false;
  }
  if (FValid.load()) return true;
  // On failure an opened source is closed with its errors ignored; otherwise only the owned stream
  // is released.
  if (FOpened.load() > 0) {
    try {
      CloseSource();
    } catch (...) {
    }
  } else {
    ReleaseOwnedStream();
  }
  return false;
}

void TAuFileIn::InitInput() {
  if (Busy.load()) throw EAuException("The component is Busy");
  if (!FStreamAssigned && FWideFileName.empty())
    throw EAuException("The file name is not assigned");
  Busy = true;
  FPosition = 0;
  FLoopRestartPending = false;
  FSizeBounds = false;
  OpenSource();
  const uint32_t frame = (FChan.load() * FBPS.load()) / 8;
  // A source without a usable format (also one that claims zero channels, bits or rate)
  // runs with the fallback format and delivers nothing.
  if (!FValid.load() || frame == 0 || FSR.load() == 0) {
    FSampleSize = 8;
    FSR = 8000;
    FBPS = 8;
    FChan = 1;
    FTotalSamples = 0;
    FSize = 0;
    FTime = 0;
    FValid = false;
    BufStart = 1;
    BufEnd = 0;
    return;
  }
  // Example: 2 channels of 16 bits make a 4-byte frame, so 400,000 bytes are 100,000 samples, and
  // at 44100 Hz FTime is 2 seconds by integer division.
  FSampleSize = static_cast<uint16_t>(frame);
  FTotalSamples = FSize.load() / frame;
  FTime = static_cast<uint32_t>(FTotalSamples.load() / FSR.load());
  if (FStartSample.load() > 0) {
    Seek(0);
    FPosition = 0;
  }
  if (FStartSample.load() > 0 || FEndSample.load() != -1) {
    // An end past the source means up to the end. The end is inclusive: start 100 and end 199 give
    // 100 samples, and FSize becomes 400 bytes for a 4-byte frame.
    if (FEndSample.load() > FTotalSamples.load()) FEndSample = -1;
    if (FEndSample.load() == -1) {
      FTotalSamples = FTotalSamples.load() - FStartSample.load();
    } else {
      FTotalSamples = FEndSample.load() - FStartSample.load() + 1;
    }
    FSize = FTotalSamples.load() * frame;
  }
  FSizeBounds = FEndSample.load() != -1 || SizeIsExact();
  BufStart = 1;
  BufEnd = 0;
}

void TAuFileIn::FlushInput() {
  CloseSource();
  // Back to 0 and -1, so the next run reads the whole source unless the setters are called again.
  FStartSample = 0;
  FEndSample = -1;
  Busy = false;
}

void TAuFileIn::Reset() {
  TAuInput::Reset();
  FOpened = 0;
}

void TAuFileIn::_Jump(int32_t Offs) {
  const int64_t size = FSize.load();
  if (!FSeekable.load() || size == 0) return;
  // Offs is in thousandths of the whole. At byte 500 of 1000, Offs 250 gives 0.75; the fraction is
  // clamped to 0..1, scaled by FTotalSamples and rounded half to even.
  double x = static_cast<double>(FPosition.load()) / static_cast<double>(size) +
             static_cast<double>(Offs) / 1000.0;
  x = std::clamp(x, 0.0, 1.0);
  Seek(RoundHalfEven(static_cast<double>(FTotalSamples.load()) * x));
}

bool TAuFileIn::SetStartTime(uint32_t Minutes, uint32_t Seconds) {
  if (!FSeekable.load()) return false;
  OpenSource();
  // Example: 1 min 30 s at 44100 Hz is 90 * 44100 = 3,969,000 samples. A time beyond the source is
  // refused and leaves the range unchanged.
  const uint32_t s = (Minutes * 60 + Seconds) * FSR.load();
  if (static_cast<int64_t>(s) > FTotalSamples.load()) return false;
  FStartSample = s;
  return true;
}

bool TAuFileIn::SetEndTime(uint32_t Minutes, uint32_t Seconds) {
  if (!FSeekable.load()) return false;
  OpenSource();
  const uint32_t s = (Minutes * 60 + Seconds) * FSR.load();
  if (static_cast<int64_t>(s) > FTotalSamples.load()) return false;
  FEndSample = s;
  return true;
}

}  // namespace zelvo
