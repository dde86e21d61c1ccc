/*
 * Decodes Ogg Opus through libopusfile, which reads the component's stream through four static
 * callbacks that recover the object from the opaque pointer. OpenSource loads the library, opens
 * the decoder, reads the comments and fixes the output shape: 48 kHz, 16-bit, with the file's
 * channel count or a stereo downmix. ReadData refills FBlock with one decoded run at a time and
 * hands it out through the 1-based BufStart/BufEnd window, trimming at FSize. Opening and closing
 * are counted and serialized by OpenCS. Freeing the decoder calls CloseCallback, which drops the
 * view and releases the stream.
 */
#include "OpusIn.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "TagSplices.h"
#include "VorbisChannelOrder.h"
#include "VorbisComments.h"

namespace zelvo {

namespace of = opusfile;

TOpusIn::TOpusIn(TComponent* AOwner) : TAuTaggedFileIn(AOwner) {}

TOpusIn::~TOpusIn() { CloseSource(); }

// --- Decoder callbacks -----------------------------------------------------------------

int TOpusIn::ReadCallback(void* Source, unsigned char* Ptr, int Bytes) {
  auto* self = static_cast<TOpusIn*>(Source);
  if (Bytes <= 0) return 0;
  try {
    if (self->DecoderStream() == nullptr) return -1;
    const int64_t got = self->DecoderStream()->Read(Ptr, Bytes);
    // A zero or failed read reports 0, which libopusfile takes as the end of the stream.
    return got > 0 ? static_cast<int>(got) : 0;
  } catch (...) {
    return -1;
  }
}

int TOpusIn::SeekCallback(void* Source, opus_int64 Offset, int Whence) {
  auto* self = static_cast<TOpusIn*>(Source);
  if (!self->FSeekable.load() || self->DecoderStream() == nullptr) return -1;
  // Any Whence other than SEEK_CUR or SEEK_END is treated as a seek from the beginning.
  TSeekOrigin origin = TSeekOrigin::soBeginning;
  if (Whence == SEEK_CUR) origin = TSeekOrigin::soCurrent;
  if (Whence == SEEK_END) origin = TSeekOrigin::soEnd;
  try {
    self->DecoderStream()->Seek(Offset, origin);
    return 0;
  } catch (...) {
    return -1;
  }
}

opus_int64 TOpusIn::TellCallback(void* Source) {
  auto* self = static_cast<TOpusIn*>(Source);
  if (self->DecoderStream() == nullptr) return -1;
  try {
    return self->DecoderStream()->Position();
  } catch (...) {
    return -1;
  }
}

int TOpusIn::CloseCallback(void* Source) {
  auto* self = static_cast<TOpusIn*>(Source);
  // The view wraps FStream, so it is reset before the stream is released.
  self->FBoundedView.reset();
  self->ReleaseSourceStream();
  return 0;
}

// --- Opening and closing ---------------------------------------------------------------

void TOpusIn::OpenSource() {
  std::lock_guard lock(OpenCS);
  // A second open while the file is already open returns at once.
  if (FOpened.load() > 0) return;
  of::LoadOpusFileLibrary();
  if (!of::OpusFileLoaded.load(std::memory_order_acquire)) throw EAuException(of::OpusFileMissingMessage());
  FValid = true;
  // A stream assigned by the caller is used as it stands. Otherwise the file at SourcePath is
  // opened read-only and adopted by the component.
  if (!FStreamAssigned) {
    try {
      AdoptStream(std::make_unique<TAuFileStream>(SourcePath(), fmOpenRead | fmShareDenyWrite));
    } catch (const std::exception&) {
      FValid = false;
      throw EAuException("Failed to open stream");
    }
  }
  // libopusfile loads the comment header whole, and copies every comment: one out of bounds
  // is read as a copy within bounds.
  FBoundedView.reset();
  if (FStream != nullptr) FBoundedView = BoundedView(*FStream, OggCommentSplices);
  const OpusFileCallbacks callbacks{&ReadCallback, &SeekCallback, &TellCallback, &CloseCallback};
  int error = 0;
  // Passing `this` as the source is how the static callbacks find this object; no bytes are
  // pre-supplied.
  FFile = of::op_test_callbacks(this, &callbacks, nullptr, 0, &error);
  if (FFile != nullptr) {
    error = of::op_test_open(FFile);
    if (error != 0) {
      // Freeing calls the close callback: the stream is dropped there.
      of::op_free(FFile);
      FFile = nullptr;
    }
  }
  // Here error holds the failing call's code, from either op_test_callbacks or op_test_open.
  if (FFile == nullptr) {
    FValid = false;
    FBoundedView.reset();
    ReleaseSourceStream();
    throw EAuException("Failed to open an Ogg Opus file: " + std::to_string(error));
  }
  of::op_set_dither_enabled(FFile, 0);
  ReadComments();
  // Every channel is read, in WAV order (the decoder gives Vorbis order).
  const int channels = of::op_channel_count(FFile, -1);
  FDownmix = false;
  // For example, links with 2, 2 and 6 channels set FDownmix, so FChan becomes 2 and
  // op_read_stereo is used for every read.
  for (int link = 1; link < of::op_link_count(FFile); ++link)
    if (of::op_channel_count(FFile, link) != channels) FDownmix = true;
  // A non-positive channel count still yields 1 channel.
  FChan = FDownmix ? 2u : static_cast<uint32_t>(std::max(channels, 1));
  FBlock.assign(static_cast<size_t>(kBlockFrames) * FChan.load(), 0);
  FSR = 48000;
  FBPS = 16;
  const ogg_int64_t frames = of::op_pcm_total(FFile, -1);
  // The size is in bytes of 16-bit output. For example, 48000 frames in stereo give 48000 × 2 × 2
  // = 192000. A negative total gives -1, meaning the size is unknown.
  FSize = frames >= 0 ? frames * 2 * FChan.load() : -1;
  FDecoderDone = false;
  FOpened = FOpened.load() + 1;
}

void TOpusIn::ReadComments() {
  FComments.Clear();
  if (const OpusTags* tags = of::op_tags(FFile, -1)) {
    for (int i = 0; i < tags->comments; ++i) {
      // The loop stops at the first missing comment instead of skipping it.
      if (tags->user_comments == nullptr || tags->user_comments[i] == nullptr) break;
      // When lengths are available they are used; otherwise the comment is read up to its NUL.
      const int length = tags->comment_lengths != nullptr ? tags->comment_lengths[i] : -1;
      ApplyVorbisComment(FComments, length >= 0 ? std::string_view(tags->user_comments[i], length)
                                                : std::string_view(tags->user_comments[i]));
    }
  }
  FillCommonTags(FComments, FCommonTags);
}

void TOpusIn::CloseSource() {
  std::lock_guard lock(OpenCS);
  if (FOpened.load() <= 0) return;
  // Freeing calls the close callback, which releases or rewinds the stream.
  of::op_free(FFile);
  FFile = nullptr;
  FOpened = 0;
  FDecoderDone = false;
}

// --- Reading ---------------------------------------------------------------------------

void TOpusIn::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  if (!Busy.load()) throw EAuException("The Stream is not opened");
  // BufStart > BufEnd means the window is empty. The reset to 1/0 keeps it empty if the decode
  // yields nothing.
  if (BufStart > BufEnd) {
    BufStart = 1;
    BufEnd = 0;
    const uint32_t channels = FChan.load();
    uint32_t frames = 0;
    // Each call returns frames per channel, while the size passed is in int16 values. The loop
    // repeats only on OP_HOLE.
    while (!FDecoderDone && frames == 0 && FOpened.load() > 0) {
      const int got = FDownmix ? of::op_read_stereo(FFile, FBlock.data(), static_cast<int>(FBlock.size()))
                               : of::op_read(FFile, FBlock.data(), static_cast<int>(FBlock.size()), nullptr);
      // A hole is a gap or a damaged page that the decoder stepped over; the data goes on.
      if (got == OP_HOLE) continue;
      if (got < 0) throw EAuException("Failed to decode the Ogg Opus file: " + std::to_string(got));
      if (got == 0) {
        FDecoderDone = true;
        break;
      }
      frames = static_cast<uint32_t>(got);
    }
    if (!FDownmix) VorbisToWavOrder16(reinterpret_cast<uint8_t*>(FBlock.data()), frames, channels);
    uint32_t held = frames * channels * 2;
    const int64_t size = FSize.load();
    // For example, with FSize 192000, FPosition 190000 and 3840 bytes held, held is cut to 2000
    // and decoding ends.
    if (size > 0 && FPosition.load() + held >= size) {
      held = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(size - FPosition.load(), 0), held));
      FDecoderDone = true;
    }
    BufEnd = held;
  }
  // The window is 1-based and inclusive: BufStart 1 and BufEnd 3840 leave 3840 bytes unread.
  const uint32_t unread = BufEnd >= BufStart ? BufEnd - BufStart + 1 : 0;
  Bytes = std::min(Bytes, unread);
  // Buffer points into FBlock and stays valid only until the next refill.
  Buffer = reinterpret_cast<uint8_t*>(FBlock.data()) + (BufStart - 1);
  BufStart += Bytes;
}

bool TOpusIn::SeekSample(int64_t& SampleNum) {
  OpenSource();
  // The position is in 48 kHz samples. The window is emptied and FDecoderDone cleared so the next
  // read decodes from there; only a 0 result counts as success.
  const int result = of::op_pcm_seek(FFile, SampleNum);
  BufStart = 1;
  BufEnd = 0;
  FDecoderDone = false;
  return result == 0;
}

const TVorbisTags& TOpusIn::Comments() {
  OpenSource();
  return FComments;
}

}  // namespace zelvo
