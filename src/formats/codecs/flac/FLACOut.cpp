#include "FLACOut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "FLACBinding.h"
#include "FailureText.h"
#include "VorbisCommentBlock.h"

namespace zelvo {

using namespace zelvo::flac;

namespace {

// Frames per chunk when BlockSize leaves the block size to the library.
constexpr uint32_t kDefaultChunkFrames = 4096;

// The pipeline's interleaved PCM as the library's 32-bit samples.
void ToLibrarySamples(const uint8_t* in, FLAC__int32* out, uint32_t count, uint32_t bits) {
  switch (bits) {
    case 8:  // the pipeline's 8-bit samples are unsigned, FLAC's signed
      for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<FLAC__int32>(in[i]) - 128;
      break;
    case 16:
      for (uint32_t i = 0; i < count; ++i, in += 2)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8)));
      break;
    case 24:
      for (uint32_t i = 0; i < count; ++i, in += 3) {
        const uint32_t u = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                           (static_cast<uint32_t>(in[2]) << 16);
        out[i] = static_cast<FLAC__int32>(u << 8) >> 8;  // the top byte carries the sign
      }
      break;
    default:
      for (uint32_t i = 0; i < count; ++i, in += 4)
        out[i] = static_cast<FLAC__int32>(static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                                          (static_cast<uint32_t>(in[2]) << 16) |
                                          (static_cast<uint32_t>(in[3]) << 24));
      break;
  }
}

}  // namespace

TFLACOut::TFLACOut(TComponent* AOwner) : TAuFileOut(AOwner) {}

TFLACOut::~TFLACOut() {
  Shutdown();
  DeleteEncoder();
}

void TFLACOut::SetCompressionLevel(int32_t Value) { FCompressionLevel = Value > 8 ? 8 : Value; }

void TFLACOut::SetEnableLooseMidSideStereo(bool Value) {
  if (Value) FEnableMidSideStereo = true;
  FEnableLooseMidSideStereo = Value;
}

void TFLACOut::SetBestModelSearch(bool Value) {
  if (Value) {
    FEnableMidSideStereo = true;
    FEnableLooseMidSideStereo = false;
  }
  FBestModelSearch = Value;
}

void TFLACOut::DeleteEncoder() noexcept {
  if (_encoder == nullptr) return;
  FLAC__stream_encoder_delete(_encoder);
  _encoder = nullptr;
}

void TFLACOut::PrepareOutput() {
  FRunPrepared = false;
  FTargetCreated = false;
  LoadFLACLibrary();
  if (!FLACLoaded.load()) throw EAuException(FLACMissingMessage());
  try {
    if (!FStreamAssigned) {
      OpenTargetStream(false);
      FTargetCreated = true;
    }
    EndOfInput = false;
    BolckInserted = false;
    FMetadataPhase = true;
    FWriteErrno = 0;
    _encoder = FLAC__stream_encoder_new();
    if (_encoder == nullptr) throw EAuException("Failed to initialize FLAC encoder.");
    TAuInput* in = Input();
    if (in == nullptr) throw EAuException("Input is not assigned");
    BeginInput(*in);
    FInputBits = in->BitsPerSample();
    FInputChannels = in->Channels();
    // Only whole-byte widths up to 32 bits have a sample conversion.
    if (FInputBits != 8 && FInputBits != 16 && FInputBits != 24 && FInputBits != 32)
      throw EAuException("Failed to initialize FLAC encoder.");
    ConfigureEncoder(FInputBits, FInputChannels, in->SampleRate(), in->Size());
    if (FLAC__stream_encoder_init_stream(_encoder, &WriteCallback, &SeekCallback, &TellCallback,
                                         &MetadataCallback, this) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
      throw EAuException(Failure("Failed to initialize FLAC encoder."));
    const uint32_t frames = FBlockSize.load() != 0 ? FBlockSize.load() : kDefaultChunkFrames;
    FBufSize = static_cast<int32_t>((FInputBits / 8) * frames * FInputChannels);
    Buffer.assign(static_cast<size_t>(FBufSize), 0);
  } catch (...) {
    AbandonRun();
    throw;
  }
  FRunPrepared = true;
}

void TFLACOut::ConfigureEncoder(uint32_t Bits, uint32_t Channels, uint32_t Rate, int64_t Size) {
  FLAC__stream_encoder_set_verify(_encoder, FVerify.load());
  FLAC__stream_encoder_set_channels(_encoder, Channels);
  FLAC__stream_encoder_set_bits_per_sample(_encoder, Bits);
  FLAC__stream_encoder_set_sample_rate(_encoder, Rate);
  if (Channels == 2) {
    FLAC__stream_encoder_set_do_mid_side_stereo(_encoder, FEnableMidSideStereo.load());
    FLAC__stream_encoder_set_loose_mid_side_stereo(_encoder, FEnableLooseMidSideStereo.load());
  }
  FLAC__stream_encoder_set_blocksize(_encoder, FBlockSize.load());
  const int32_t level = FCompressionLevel.load();
  if (level >= 0) {
    // The level brings the library's own presets for everything it covers.
    FLAC__stream_encoder_set_compression_level(_encoder, static_cast<uint32_t>(level));
  } else {
    FLAC__stream_encoder_set_max_lpc_order(_encoder, FMaxLPCOrder.load());
    uint32_t precision = FQLPCoeffPrecision.load();
    // The quantised coefficients and the samples must fit 32 bits together; 0 leaves the
    // choice to the library.
    if (precision > 0 && Bits + precision > 31) {
      precision = Bits < 31 ? 31 - Bits : 0;
      FQLPCoeffPrecision = static_cast<uint16_t>(precision);
    }
    FLAC__stream_encoder_set_qlp_coeff_precision(_encoder, precision);
    FLAC__stream_encoder_set_do_qlp_coeff_prec_search(_encoder, FQLPCoeffPrecisionSearch.load());
    FLAC__stream_encoder_set_min_residual_partition_order(_encoder, FMinResidualPartitionOrder.load());
    FLAC__stream_encoder_set_max_residual_partition_order(_encoder, FMaxResidualPartitionOrder.load());
    FLAC__stream_encoder_set_do_exhaustive_model_search(_encoder, FBestModelSearch.load());
  }
  // Only a hint: libFLAC writes the real count when it finishes. An estimate past what the
  // stream's 36-bit field holds (a source header that lies) is left out rather than refused.
  if (Size > 0) {
    const double frames = static_cast<double>(Size) / (Bits / 8) / Channels;
    if (frames < 68719476736.0)  // 2^36
      FLAC__stream_encoder_set_total_samples_estimate(_encoder, static_cast<FLAC__uint64>(RoundHalfEven(frames)));
  }
}

void TFLACOut::AbandonRun() noexcept {
  // Deleting a started encoder finishes it through the callbacks, so it goes before the
  // target is closed.
  DeleteEncoder();
  std::vector<uint8_t>().swap(Buffer);
  EndInput();  // the run is failing already; its first error is the one reported
  CloseTargetStream();
  if (FTargetCreated) {
    FTargetCreated = false;
    // Only a plain file is removed: a device or pipe given as the target is not ours.
    struct stat st {};
    const std::string path = TargetPath();
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
}

bool TFLACOut::ProcessChunk(bool Abort) {
  if (!CanOutput.load()) return true;
  if (Abort || EndOfInput) return false;
  bool end = false;
  const uint32_t n = Input()->FillBuffer(Buffer.data(), static_cast<uint32_t>(FBufSize), end);
  EndOfInput = end;
  if (n > 0) {
    const uint32_t count = n * 8 / FInputBits;
    if (FSamples.size() < count) FSamples.resize(count);
    ToLibrarySamples(Buffer.data(), FSamples.data(), count, FInputBits);
    if (!FLAC__stream_encoder_process_interleaved(_encoder, FSamples.data(), count / FInputChannels))
      throw EAuException(Failure("Failed to encode data."));
  }
  // The stream is completed here, where a failure is still reported for the run: the last
  // frames and the final stream info are written while finishing.
  if (EndOfInput && !FLAC__stream_encoder_finish(_encoder)) throw EAuException(Failure("Failed to encode data."));
  return n > 0;
}

void TFLACOut::FinishOutput() {
  if (!FRunPrepared) return;  // a failed PrepareOutput undid its part already
  FRunPrepared = false;
  if (_encoder != nullptr) {
    // Completes a stream the run did not finish (a stop or an error); a finished encoder
    // has nothing left to do.
    FLAC__stream_encoder_finish(_encoder);
    DeleteEncoder();
  }
  std::vector<uint8_t>().swap(Buffer);
  std::vector<FLAC__int32>().swap(FSamples);
  CloseTargetStream();
  if (const std::string failure = EndInput(); !failure.empty()) throw EAuException(failure);
}

// --- callbacks ---------------------------------------------------------------------------

FLAC__StreamEncoderWriteStatus TFLACOut::WriteCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                       size_t bytes, uint32_t samples, uint32_t,
                                                       void* client) noexcept {
  auto* self = static_cast<TFLACOut*>(client);
  try {
    return self->WriteEncoded(buffer, bytes, samples) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                      : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  } catch (...) {
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
}

bool TFLACOut::WriteEncoded(const uint8_t* Data, size_t Bytes, uint32_t Samples) {
  if (FStream == nullptr) return false;
  if (Samples > 0) FMetadataPhase = false;
  // The library writes each metadata block in a call of its own that begins with the block
  // header; its Vorbis-comment block is exchanged for ours, keeping the last-block bit.
  if (!BolckInserted && FMetadataPhase && Bytes > 0 && (Data[0] & 0x7F) == 4) {
    BolckInserted = true;
    const std::vector<uint8_t> block = BuildVorbisCommentBlock(MakeVComments(FTags), (Data[0] & 0x80) != 0);
    return WriteOrRemember(block.data(), block.size());
  }
  return WriteOrRemember(Data, Bytes);
}

bool TFLACOut::WriteOrRemember(const uint8_t* Data, size_t Bytes) {
  if (FStream->Write(Data, static_cast<int64_t>(Bytes)) == static_cast<int64_t>(Bytes)) return true;
  if (FWriteErrno == 0) FWriteErrno = FStream->WriteError();
  return false;
}

std::string TFLACOut::Failure(const std::string& Message) const {
  return FWriteErrno != 0 ? WithCause(Message, ErrnoText(FWriteErrno)) : Message;
}

FLAC__StreamEncoderSeekStatus TFLACOut::SeekCallback(const FLAC__StreamEncoder*,
                                                     FLAC__uint64 absolute_byte_offset,
                                                     void* client) noexcept {
  auto* self = static_cast<TFLACOut*>(client);
  try {
    if (self->FStream == nullptr) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    self->FStream->SetPosition(static_cast<int64_t>(absolute_byte_offset));
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  } catch (...) {
    return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }
}

FLAC__StreamEncoderTellStatus TFLACOut::TellCallback(const FLAC__StreamEncoder*,
                                                     FLAC__uint64* absolute_byte_offset,
                                                     void* client) noexcept {
  auto* self = static_cast<TFLACOut*>(client);
  try {
    if (self->FStream == nullptr) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *absolute_byte_offset = static_cast<FLAC__uint64>(self->FStream->Position());
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  } catch (...) {
    return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  }
}

}  // namespace zelvo
