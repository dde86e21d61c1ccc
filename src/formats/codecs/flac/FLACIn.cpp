#include "FLACIn.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

#include "AnsiCodePage.h"
#include "FLACBinding.h"
#include "TagSplices.h"

namespace zelvo {

namespace {

using namespace zelvo::flac;

// ASCII comparison without regard to letter case (comment field names are ASCII).
bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Stores one sample of `bytes` bytes, little-endian.
inline uint8_t* PutSample(uint8_t* out, uint32_t value, uint32_t bytes) {
  switch (bytes) {
    case 1:
      out[0] = static_cast<uint8_t>(value + 128);  // the pipeline's 8-bit samples are unsigned
      return out + 1;
    case 2:
      out[0] = static_cast<uint8_t>(value);
      out[1] = static_cast<uint8_t>(value >> 8);
      return out + 2;
    case 3:
      out[0] = static_cast<uint8_t>(value);
      out[1] = static_cast<uint8_t>(value >> 8);
      out[2] = static_cast<uint8_t>(value >> 16);
      return out + 3;
    default:
      out[0] = static_cast<uint8_t>(value);
      out[1] = static_cast<uint8_t>(value >> 8);
      out[2] = static_cast<uint8_t>(value >> 16);
      out[3] = static_cast<uint8_t>(value >> 24);
      return out + 4;
  }
}

template <uint32_t Bytes>
void Interleave(uint8_t* out, const FLAC__int32* const channels[], uint32_t count,
                uint32_t channelCount, uint32_t shift) {
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t c = 0; c < channelCount; ++c)
      out = PutSample(out, static_cast<uint32_t>(channels[c][i]) << shift, Bytes);
}

}  // namespace

TFLACIn::TFLACIn(TComponent* AOwner) : TAuTaggedFileIn(AOwner) {}

TFLACIn::~TFLACIn() { CloseSource(); }

const TVorbisTags& TFLACIn::VorbisComments() {
  OpenSource();
  return FComments;
}

void TFLACIn::OpenSource() {
  LoadFLACLibrary();
  if (!FLACLoaded.load()) throw EAuException(FLACMissingMessage());
  std::lock_guard lock(OpenCS);
  if (FOpened.load() == 0) {
    FOpened = 1;
    Residue = 0;
    // A failed open leaves nothing behind (no decoder, no stream, no validity of an
    // earlier file), so the next call tries again and raises again.
    try {
      FValid = false;
      OpenSourceStream();
      // libFLAC loads the comment block whole, and copies every comment: one out of bounds
      // is read as a copy within bounds.
      FBoundedView.reset();
      if (FStream != nullptr) FBoundedView = BoundedView(*FStream, FlacCommentSplices);
      FValid = true;
      FStreamBits = 0;
      FStreamTotal = 0;
      FStreamChannels = 0;
      FStreamBytes = 0;
      FStreamInfoSeen = false;
      FBPS = 0;
      FSR = 0;
      FChan = 0;
      FSize = 0;
      FHaveFrame = false;
      FSeekFailed = false;
      FAlignPending = false;
      FAtEnd = false;
      FDecodedToEnd = false;
      FNextSample = 0;
      FBufStart = 0;
      FBufEnd = 0;
      _decoder = FLAC__stream_decoder_new();
      if (_decoder == nullptr) throw EAuException("Failed to initialize the FLAC decoder.");
      if (!FLAC__stream_decoder_set_md5_checking(_decoder, FCheckMD5Signature.load()))
        throw EAuException("Internal error 113, please report to Bruvel developers");
      FLAC__stream_decoder_set_metadata_respond_all(_decoder);
      if (FLAC__stream_decoder_init_stream(_decoder, &ReadCallback, &SeekCallback, &TellCallback,
                                           &LengthCallback, &EofCallback, &WriteCallback,
                                           &MetadataCallback, &ErrorCallback,
                                           this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        throw EAuException("Failed to set up the FLAC decoder.");
      FComments.Clear();
      EndOfMetadata = false;
      FReadingMetadata = true;
      while (!EndOfMetadata && FValid.load()) {
        if (!FLAC__stream_decoder_process_single(_decoder)) {
          FValid = false;
          break;
        }
        // A stream that ends or turns to audio without a last-block flag has no more
        // metadata to give; asking again would never end.
        const auto state = FLAC__stream_decoder_get_state(_decoder);
        if (state != FLAC__STREAM_DECODER_SEARCH_FOR_METADATA &&
            state != FLAC__STREAM_DECODER_READ_METADATA)
          break;
      }
      FReadingMetadata = false;
      if (!FStreamInfoSeen) FValid = false;
      Buff.reset();
      BuffSize = 0;
      BytesPerBlock = 0;
      FBlockSize = 0;
    } catch (...) {
      FReadingMetadata = false;
      DiscardDecoder();
      FBoundedView.reset();
      ReleaseOwnedStream();
      FValid = false;
      FOpened = 0;
      throw;
    }
    if (!FValid.load()) return;
  }
  if (FValid.load()) FillCommonTags();
}

void TFLACIn::FillCommonTags() {
  FCommonTags.Clear();
  FCommonTags.SetArtist(FComments.Artist());
  FCommonTags.SetAlbum(FComments.Album());
  FCommonTags.SetTitle(FComments.Title());
  FCommonTags.SetYear(WideToAnsi(FComments.Date()));
  FCommonTags.SetTrack(WideToAnsi(FComments.Track()));
  FCommonTags.SetGenre(FComments.Genre());
}

void TFLACIn::DiscardDecoder() noexcept {
  if (_decoder == nullptr) return;
  FLAC__stream_decoder_delete(_decoder);
  _decoder = nullptr;
}

void TFLACIn::CloseSource() {
  std::lock_guard data(DataCS);
  std::lock_guard open(OpenCS);
  if (FOpened.load() <= 0) return;
  if (_decoder != nullptr) {
    // The library compares whatever it has decoded; audio that was not read to its end
    // has not been checked, which is no mismatch.
    const bool decodedToEnd = FDecodedToEnd || (FStreamTotal > 0 && FNextSample >= FStreamTotal);
    FSignatureValid = FLAC__stream_decoder_finish(_decoder) != 0 || !decodedToEnd;
    DiscardDecoder();
  }
  Buff.reset();
  BuffSize = 0;
  FBufStart = 0;
  FBufEnd = 0;
  FBoundedView.reset();
  if (FStreamAssigned) {
    try {
      if (FStream != nullptr) FStream->SetPosition(0);
    } catch (const std::exception&) {
      // A stream that cannot rewind is left where it is.
    }
  } else {
    ReleaseOwnedStream();
  }
  FOpened = 0;
}

void TFLACIn::InitInput() {
  FRunValid = false;
  TAuFileIn::InitInput();
  FRunValid = FValid.load() && _decoder != nullptr;
}

// --- callbacks ---------------------------------------------------------------------------

FLAC__StreamDecoderReadStatus TFLACIn::ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                    size_t* bytes, void* client) noexcept {
  auto* self = static_cast<TFLACIn*>(client);
  try {
    TStream* stream = self->DecoderStream();
    if (stream == nullptr || *bytes == 0) {
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    if (stream->Position() >= stream->Size()) {
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    const int64_t got = stream->Read(buffer, static_cast<int64_t>(*bytes));
    *bytes = got > 0 ? static_cast<size_t>(got) : 0;
    return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                   : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  } catch (...) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
}

// Seeking and telling are judged against the file itself: the decoded size of the stream
// says nothing about where its bytes end.
FLAC__StreamDecoderSeekStatus TFLACIn::SeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                    void* client) noexcept {
  auto* self = static_cast<TFLACIn*>(client);
  try {
    if (!self->FSeekable.load() || self->DecoderStream() == nullptr)
      return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
    if (offset > static_cast<FLAC__uint64>(self->DecoderStream()->Size()))
      return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    self->DecoderStream()->SetPosition(static_cast<int64_t>(offset));
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
  } catch (...) {
    return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  }
}

FLAC__StreamDecoderTellStatus TFLACIn::TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                    void* client) noexcept {
  auto* self = static_cast<TFLACIn*>(client);
  try {
    if (self->DecoderStream() == nullptr) return FLAC__STREAM_DECODER_TELL_STATUS_UNSUPPORTED;
    *offset = static_cast<FLAC__uint64>(self->DecoderStream()->Position());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  } catch (...) {
    return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
  }
}

FLAC__StreamDecoderLengthStatus TFLACIn::LengthCallback(const FLAC__StreamDecoder*,
                                                        FLAC__uint64* length, void* client) noexcept {
  auto* self = static_cast<TFLACIn*>(client);
  try {
    if (self->DecoderStream() == nullptr) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = static_cast<FLAC__uint64>(self->DecoderStream()->Size());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  } catch (...) {
    return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
  }
}

FLAC__bool TFLACIn::EofCallback(const FLAC__StreamDecoder*, void* client) noexcept {
  auto* self = static_cast<TFLACIn*>(client);
  try {
    if (self->DecoderStream() == nullptr) return true;
    return self->DecoderStream()->Position() >= self->DecoderStream()->Size();
  } catch (...) {
    return true;
  }
}

FLAC__StreamDecoderWriteStatus TFLACIn::WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                      const FLAC__int32* const buffer[],
                                                      void* client) noexcept {
  auto* self = static_cast<TFLACIn*>(client);
  try {
    if (self->TakeFrame(*frame, buffer)) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  } catch (...) {
  }
  self->FDecodeError = true;
  return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

void TFLACIn::MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                               void* client) noexcept {
  auto* self = static_cast<TFLACIn*>(client);
  // After a reset the decoder reads the metadata again; the stream's format and comments
  // were taken at open and stay as they are.
  if (!self->FReadingMetadata) return;
  try {
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
      self->TakeStreamInfo(metadata->data.stream_info);
    else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
      self->TakeComments(metadata->data.vorbis_comment);
    self->EndOfMetadata = metadata->is_last;
  } catch (...) {
    self->FValid = false;
  }
}

void TFLACIn::ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) noexcept {
  auto* self = static_cast<TFLACIn*>(client);
  // A seek hunts through the stream and may hit false sync codes; its result alone counts.
  if (self->FSeeking) return;
  self->FValid = false;
  self->FDecodeError = true;
}

// --- metadata and frames -------------------------------------------------------------------

void TFLACIn::TakeStreamInfo(const FLAC__StreamMetadata_StreamInfo& Info) {
  FStreamBits = Info.bits_per_sample;
  // Widths that are not whole bytes (12, 20 bits, ...) are carried in the next wider PCM
  // width, scaled up so full scale stays full scale.
  const uint32_t bps = ((Info.bits_per_sample + 7) / 8) * 8;
  FSR = Info.sample_rate;
  FChan = Info.channels;
  FBPS = bps;
  FStreamTotal = Info.total_samples;
  FSize = static_cast<int64_t>(Info.total_samples * (bps / 8) * Info.channels);
  FStreamChannels = Info.channels;
  FStreamBytes = bps / 8;
  FStreamInfoSeen = Info.channels > 0 && bps > 0;
}

void TFLACIn::TakeComments(const FLAC__StreamMetadata_VorbisComment& Comments) {
  static constexpr std::array<std::string_view, 12> kKeys = {
      "title", "artist", "album", "date", "genre", "tracknumber", "discnumber",
      "replaygain_reference_loudness", "replaygain_track_gain", "replaygain_track_peak",
      "replaygain_album_gain", "replaygain_album_peak"};
  for (const std::string_view key : kKeys) {
    std::u16string value;
    for (uint32_t i = 0; i < Comments.num_comments; ++i) {
      const auto& entry = Comments.comments[i];
      if (entry.entry == nullptr) continue;
      const std::string_view line(reinterpret_cast<const char*>(entry.entry), entry.length);
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos || !SameKey(line.substr(0, eq), key)) continue;
      value = Utf8ToUtf16(line.substr(eq + 1));
      break;
    }
    // The comment set's keys are the field names themselves.
    FComments.SetValue(key, value);
  }
}

bool TFLACIn::TakeFrame(const FLAC__Frame& Frame, const FLAC__int32* const Channels[]) {
  // The stream's own format: a run on an unusable source replaces FChan and FBPS with a
  // stand-in format that the frames do not fit.
  const uint32_t chan = FStreamChannels;
  const uint32_t bytes = FStreamBytes;
  if (!FStreamInfoSeen || Frame.header.channels != chan || Frame.header.bits_per_sample > FStreamBits ||
      bytes == 0 || bytes > 4 || FStreamBits > bytes * 8 || Frame.header.blocksize == 0)
    return false;
  FBlockSize = Frame.header.blocksize;
  BytesPerBlock = FBlockSize * bytes * chan;
  if (BytesPerBlock > BuffSize) {
    Buff.reset();
    BuffSize = 0;
    Buff = std::make_unique_for_overwrite<uint8_t[]>(BytesPerBlock);
    BuffSize = BytesPerBlock;
  }
  const uint32_t shift = bytes * 8 - FStreamBits;
  uint8_t* out = Buff.get();
  switch (bytes) {
    case 1: Interleave<1>(out, Channels, FBlockSize, chan, shift); break;
    case 2: Interleave<2>(out, Channels, FBlockSize, chan, shift); break;
    case 3: Interleave<3>(out, Channels, FBlockSize, chan, shift); break;
    default: Interleave<4>(out, Channels, FBlockSize, chan, shift); break;
  }
  FFrameFirstSample = Frame.header.number.sample_number;
  FNextSample = FFrameFirstSample + FBlockSize;
  FFrameDelivered = true;
  FHaveFrame = true;
  return true;
}

// --- reading and seeking -------------------------------------------------------------------

bool TFLACIn::EndsEarly() const { return FStreamTotal > 0 && FNextSample < FStreamTotal; }

bool TFLACIn::DecodeNextBlock() {
  for (;;) {
    FFrameDelivered = false;
    FDecodeError = false;
    const bool ok = FLAC__stream_decoder_process_single(_decoder) != 0;
    const auto state = FLAC__stream_decoder_get_state(_decoder);
    if (!ok) {
      if (state == FLAC__STREAM_DECODER_END_OF_STREAM && !FDecodeError && !EndsEarly()) {
        FDecodedToEnd = true;
        return false;
      }
      throw EAuException("Error reading FLAC file");
    }
    if (!FFrameDelivered && !FHaveFrame) {
      if (DecoderStream()->Position() < DecoderStream()->Size()) throw EAuException("Sinc lost or corrupt data");
      if (EndsEarly()) throw EAuException("Error reading FLAC file");
      return false;
    }
    // libFLAC replaces a damaged frame with silence after reporting it; that is not the
    // stream's audio, so the read fails rather than hand it on.
    if (FDecodeError) throw EAuException("Error reading FLAC file");
    if (FFrameDelivered) return true;
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM) {
      if (EndsEarly()) throw EAuException("Error reading FLAC file");
      FDecodedToEnd = true;
      return false;
    }
    // A call that only moved the decoder on (no frame, not at the end): decode again
    // rather than serve the previous block twice.
  }
}

void TFLACIn::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  std::lock_guard lock(DataCS);
  if (!Busy.load()) throw EAuException("The Stream is not opened");
  const uint32_t wanted = Bytes;
  Buffer = nullptr;
  Bytes = 0;
  if (!FRunValid || _decoder == nullptr || FAtEnd) return;
  if (FSeekFailed) throw EAuException("Seek failed");
  if (FBufStart >= FBufEnd) {
    FBufStart = 0;
    FBufEnd = 0;
    if (!DecodeNextBlock()) return;
    FBufEnd = BytesPerBlock;
  }
  const uint32_t frame = FStreamChannels * FStreamBytes;
  if (FAlignPending) {
    // The first block after a seek begins at or before the requested frame.
    FAlignPending = false;
    if (FSeekTarget < FFrameFirstSample || FSeekTarget - FFrameFirstSample >= FBlockSize)
      throw EAuException("Seek failed");
    Residue = static_cast<uint32_t>(FSeekTarget - FFrameFirstSample);
    FBufStart = Residue * frame;
    Residue = 0;
  }
  uint32_t n = wanted - wanted % frame;
  n = std::min(n, FBufEnd - FBufStart);
  Buffer = Buff.get() + FBufStart;
  Bytes = n;
  FBufStart += n;
}

bool TFLACIn::SeekSample(int64_t& SampleNum) {
  std::lock_guard lock(DataCS);
  FCheckMD5Signature = false;
  FBufStart = 0;
  FBufEnd = 0;
  Residue = 0;
  FAlignPending = false;
  FSeekFailed = false;
  FAtEnd = false;
  if (_decoder == nullptr || SampleNum < 0) return false;
  const auto target = static_cast<uint64_t>(SampleNum);
  if (FStreamTotal > 0 && target >= FStreamTotal) {
    // The end itself: nothing is left to read (the library refuses this seek).
    FAtEnd = true;
    FNextSample = target;
    return target == FStreamTotal;
  }
  FFrameDelivered = false;
  FSeeking = true;
  const bool ok = FLAC__stream_decoder_seek_absolute(_decoder, target) != 0;
  FSeeking = false;
  if (!ok) {
    FLAC__stream_decoder_reset(_decoder);
    // After the reset the decoder would start again from the first frame while the caller
    // counts from the requested one; reading raises instead of delivering that.
    FSeekFailed = true;
    return false;
  }
  FSeekTarget = target;
  FAlignPending = true;
  // The decoder hands over the frame holding the target while it seeks; that block is the
  // first one served.
  if (FFrameDelivered)
    FBufEnd = BytesPerBlock;
  else
    FNextSample = target;
  return true;
}

}  // namespace zelvo
