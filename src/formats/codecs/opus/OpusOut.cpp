#include "OpusOut.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "AnsiCodePage.h"
#include "FailureText.h"

namespace zelvo {

namespace oe = opusenc;

namespace {

// The most input one chunk moves; it bounds how long a stop request waits.
constexpr uint32_t kChunkBytes = 24576;

}  // namespace

TOpusOut::TOpusOut(TComponent* AOwner) : TAuFileOut(AOwner) {}

TOpusOut::~TOpusOut() { Shutdown(); }

void TOpusOut::SetBitRateKbps(uint32_t Value) {
  if (Busy.load()) return;
  FBitRateKbps = std::clamp<uint32_t>(Value, 6, 510);
}

void TOpusOut::SetComments(const TAuTags& Value) {
  if (Busy.load()) return;
  FComments.Assign(Value);
}

// --- The encoder's stream callbacks ------------------------------------------------------

int TOpusOut::WriteCallback(void* User, const unsigned char* Data, opus_int32 Length) {
  auto* self = static_cast<TOpusOut*>(User);
  try {
    if (self->FStream != nullptr && self->FStream->Write(Data, Length) == Length) return 0;
    if (!self->FWriteFailed && self->FStream != nullptr) self->FWriteErrno = self->FStream->WriteError();
  } catch (...) {
  }
  self->FWriteFailed = true;
  return 1;
}

// The target stream is the writer's; the encoder never closes it.
int TOpusOut::CloseCallback(void*) { return 0; }

void TOpusOut::Check(int Result, const char* What) {
  if (FWriteFailed) {
    throw EAuException(FWriteErrno != 0 ? WithCause("Error writing opus file", ErrnoText(FWriteErrno))
                                        : "Error writing opus file");
  }
  if (Result != OPE_OK) throw EAuException(std::string(What) + ": " + oe::ope_strerror(Result));
}

// --- A run -----------------------------------------------------------------------------

void TOpusOut::PrepareOutput() {
  FRunPrepared = false;
  FRunFailed = false;
  FWriteFailed = false;
  FWriteErrno = 0;
  FTargetCreated = false;
  FEnded = false;
  FCarry.clear();
  try {
    oe::LoadOpusEncLibrary();
    if (!oe::OpusEncLoaded.load(std::memory_order_acquire)) throw EAuException(oe::OpusEncMissingMessage());
    if (!FStreamAssigned) {
      OpenTargetStream(false);
      FTargetCreated = true;
    }
    if (FStream == nullptr) throw EAuException("File name is not assigned.");
    TAuInput* input = Input();
    if (input == nullptr) throw EAuException("Input is not assigned");
    BeginInput(*input);
    FChannels = input->Channels();
    FBits = input->BitsPerSample();
    const uint32_t rate = input->SampleRate();
    if (FBits != 8 && FBits != 16 && FBits != 24 && FBits != 32)
      throw EAuException("Opus output cannot take " + std::to_string(FBits) + "-bit samples");
    if (FChannels < 1 || FChannels > 8)
      throw EAuException("Opus output cannot take " + std::to_string(FChannels) + " channels");
    if (rate == 0) throw EAuException("Opus output cannot take a sample rate of 0");
    FFrameBytes = FChannels * (FBits / 8);

    FOpusComments = oe::ope_comments_create();
    if (FOpusComments == nullptr) throw EAuException("Opus comments could not be created");
    for (int i = 0; i < FComments.IdCount(); ++i) {
      const std::string id = FComments.GetId(i);
      const std::u16string value = FComments.GetAsWideString(id);
      if (value.empty()) continue;
      Check(oe::ope_comments_add(FOpusComments, id.c_str(), Utf16ToUtf8(value).c_str()), "Opus comment");
    }
    const OpusEncCallbacks callbacks{&WriteCallback, &CloseCallback};
    int error = OPE_OK;
    // Mapping family 0 for mono and stereo; 1 (the surround layouts) for more channels.
    FEncoder = oe::ope_encoder_create_callbacks(&callbacks, this, FOpusComments, static_cast<opus_int32>(rate),
                                                static_cast<int>(FChannels), FChannels > 2 ? 1 : 0, &error);
    if (FEncoder == nullptr) Check(error == OPE_OK ? OPE_INTERNAL_ERROR : error, "Opus encoder setup failed");
    Check(oe::ope_encoder_ctl(FEncoder, OPUS_SET_BITRATE(static_cast<opus_int32>(FBitRateKbps * 1000))),
          "Opus encoder refused the bitrate");
    FRunPrepared = true;
  } catch (...) {
    FRunFailed = true;
    EndInput();  // the run's own error is the one to report
    ReleaseRun();
    DiscardTarget();
    // Nothing of this run is left for the finishing step, and the output can run again.
    Busy = false;
    throw;
  }
}

bool TOpusOut::ProcessChunk(bool Abort) {
  if (!CanOutput.load()) return true;
  if (Abort || FEnded) return false;
  try {
    uint8_t* data = nullptr;
    uint32_t bytes = kChunkBytes - static_cast<uint32_t>(FCarry.size());
    Input()->GetData(data, bytes);
    if (bytes == 0 || data == nullptr) {
      // The end of input: the encoder codes what it holds and writes the last page.
      Check(oe::ope_encoder_drain(FEncoder), "Opus encoder failed");
      FEnded = true;
      return true;
    }
    // A block need not end on a frame boundary; the partial frame waits for the next one.
    const uint8_t* source = data;
    size_t available = bytes;
    const bool fromCarry = !FCarry.empty();
    if (fromCarry) {
      FCarry.insert(FCarry.end(), data, data + bytes);
      source = FCarry.data();
      available = FCarry.size();
    }
    const auto frames = static_cast<uint32_t>(available / FFrameBytes);
    const size_t used = static_cast<size_t>(frames) * FFrameBytes;
    if (frames > 0) Encode(source, frames);
    if (fromCarry) {
      FCarry.erase(FCarry.begin(), FCarry.begin() + static_cast<std::ptrdiff_t>(used));
    } else {
      FCarry.assign(source + used, source + available);
    }
    return true;
  } catch (...) {
    FRunFailed = true;
    throw;
  }
}

void TOpusOut::Encode(const uint8_t* Source, uint32_t Frames) {
  const size_t values = static_cast<size_t>(Frames) * FChannels;
  FFloats.resize(values);
  // The scales are powers of two: multiplying gives exactly the quotient.
  switch (FBits) {
    case 8:
      for (size_t i = 0; i < values; ++i)
        FFloats[i] = static_cast<float>(static_cast<int32_t>(Source[i]) - 128) * (1.0f / 128.0f);
      break;
    case 16:
      for (size_t i = 0; i < values; ++i) {
        const uint8_t* s = Source + 2 * i;
        FFloats[i] = static_cast<float>(static_cast<int16_t>(s[0] | s[1] << 8)) * (1.0f / 32768.0f);
      }
      break;
    case 24:
      for (size_t i = 0; i < values; ++i) {
        const uint8_t* s = Source + 3 * i;
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(s[0]) << 8 | static_cast<uint32_t>(s[1]) << 16 |
                                               static_cast<uint32_t>(s[2]) << 24) >> 8;
        FFloats[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
      }
      break;
    default:  // 32-bit signed
      for (size_t i = 0; i < values; ++i) {
        int32_t v = 0;
        std::memcpy(&v, Source + 4 * i, 4);
        FFloats[i] = static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
      }
      break;
  }
  Check(oe::ope_encoder_write_float(FEncoder, FFloats.data(), static_cast<int>(Frames)), "Opus encoder failed");
}

void TOpusOut::FinishOutput() {
  if (!FRunPrepared) return;  // a failed PrepareOutput already undid its part
  FRunPrepared = false;
  std::string failure;
  if (!FRunFailed && !FEnded) {
    // Stopped before the end of its input: the stream is still closed properly, so the
    // shorter file is a valid one rather than a stream without its last page.
    try {
      Check(oe::ope_encoder_drain(FEncoder), "Opus encoder failed");
      FEnded = true;
    } catch (const std::exception& e) {
      failure = e.what();
      FRunFailed = true;
    }
  }
  ReleaseRun();
  if (FRunFailed) {
    DiscardTarget();
  } else {
    CloseTargetStream();
  }
  if (const std::string flushFailure = EndInput(); failure.empty()) failure = flushFailure;
  if (!failure.empty()) throw EAuException(failure);
}

void TOpusOut::ReleaseRun() noexcept {
  // Comments belong to one run only: they are set again before the next.
  FComments.Clear();
  if (FEncoder != nullptr) oe::ope_encoder_destroy(FEncoder);
  FEncoder = nullptr;
  if (FOpusComments != nullptr) oe::ope_comments_destroy(FOpusComments);
  FOpusComments = nullptr;
  FCarry.clear();
  FCarry.shrink_to_fit();
  FFloats.clear();
  FFloats.shrink_to_fit();
}

void TOpusOut::DiscardTarget() noexcept {
  if (FStreamAssigned) return;
  CloseTargetStream();
  if (FTargetCreated) {
    FTargetCreated = false;
    ::unlink(TargetPath().c_str());
  }
}

}  // namespace zelvo
