#include "VorbisIn.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include "FailureText.h"
#include "FileKind.h"
#include "TagSplices.h"
#include "VorbisChannelOrder.h"
#include "VorbisComments.h"
#include "VorbisLibraries.h"

namespace zelvo {

namespace vf = VorbisFile;

TVorbisIn::TVorbisIn(TComponent* AOwner) : TAuTaggedFileIn(AOwner) {}

TVorbisIn::~TVorbisIn() { CloseSource(); }

// --- Decoder callbacks -----------------------------------------------------------------

size_t TVorbisIn::ReadCallback(void* Ptr, size_t Size, size_t Count, void* Source) {
  auto* self = static_cast<TVorbisIn*>(Source);
  if (Size == 0 || Count == 0) return 0;
  try {
    TStream* stream = self->DecoderStream();
    if (stream == nullptr) {
      errno = EBADF;
      return 0;
    }
    const int64_t got = stream->Read(Ptr, static_cast<int64_t>(Size * Count));
    return got > 0 ? static_cast<size_t>(got) / Size : 0;
  } catch (...) {
    // The decoder tells a read error from the end of the data by errno.
    errno = EIO;
    return 0;
  }
}

int TVorbisIn::SeekCallback(void* Source, ogg_int64_t Offset, int Whence) {
  auto* self = static_cast<TVorbisIn*>(Source);
  TStream* stream = self->DecoderStream();
  if (!self->FSeekable.load() || stream == nullptr) return -1;
  TSeekOrigin origin = TSeekOrigin::soBeginning;
  if (Whence == SEEK_CUR) origin = TSeekOrigin::soCurrent;
  if (Whence == SEEK_END) origin = TSeekOrigin::soEnd;
  try {
    stream->Seek(Offset, origin);
    // Like fseek: 0 for success. The position itself is asked through tell, so files past
    // 2 GiB are not mistaken for failures.
    return 0;
  } catch (...) {
    return -1;
  }
}

int TVorbisIn::CloseCallback(void* Source) {
  auto* self = static_cast<TVorbisIn*>(Source);
  self->FBoundedView.reset();
  self->ReleaseSourceStream();
  return 0;
}

long TVorbisIn::TellCallback(void* Source) {
  auto* self = static_cast<TVorbisIn*>(Source);
  TStream* stream = self->DecoderStream();
  if (stream == nullptr) return -1;
  try {
    return static_cast<long>(stream->Position());
  } catch (...) {
    return -1;
  }
}

std::string TVorbisIn::OpenFailureCause(int Result) {
  switch (Result) {
    case OV_ENOTVORBIS:
      return FStream != nullptr ? NotOfKind(TFileKind::fkOggVorbis, *FStream) : "not an Ogg Vorbis file";
    case OV_EREAD:
      // The decoder only says that reading failed; reading again names the system's reason.
      try {
        if (FStream != nullptr) {
          uint8_t byte = 0;
          FStream->Seek(0, TSeekOrigin::soBeginning);
          FStream->Read(&byte, 1);
        }
      } catch (const std::exception& e) {
        return std::string("the file could not be read: ") + e.what();
      }
      return "the file could not be read";
    case OV_EBADHEADER: return "its Vorbis headers are damaged";
    case OV_EVERSION: return "a Vorbis version this decoder does not read";
    case OV_EIMPL: return "a Vorbis feature this decoder does not have";
    case OV_ENOTAUDIO: return "the stream holds no audio";
    case OV_EBADLINK:
    case OV_EBADPACKET: return "the file is damaged";
    default: return "the decoder refused it";
  }
}

// --- Opening and closing ---------------------------------------------------------------

void TVorbisIn::OpenSource() {
  std::lock_guard lock(OpenCS);
  if (FOpened.load() > 0) return;
  LoadVorbisLibraries();
  FValid = true;
  if (!FStreamAssigned) {
    try {
      AdoptStream(std::make_unique<TAuFileStream>(SourcePath(), fmOpenRead | fmShareDenyWrite));
    } catch (const std::exception&) {
      FValid = false;
      throw EAuException("Failed to open stream");
    }
  }
  // libvorbisfile loads the comment header whole, and copies every comment: one out of bounds
  // is read as a copy within bounds.
  FBoundedView.reset();
  if (FStream != nullptr) FBoundedView = BoundedView(*FStream, OggCommentSplices);
  const ov_callbacks callbacks{&ReadCallback, &SeekCallback, &CloseCallback, &TellCallback};
  int result = vf::ov_test_callbacks(this, &VFile, nullptr, 0, callbacks);
  if (result == 0) {
    // A file whose first headers pass but whose layout does not leaves no decoder behind;
    // going on would read format and data from an empty record.
    result = vf::ov_test_open(&VFile);
    if (result != 0) vf::ov_clear(&VFile);
  }
  vorbis_info* info = result == 0 ? vf::ov_info(&VFile, -1) : nullptr;
  if (result == 0 && info == nullptr) {
    vf::ov_clear(&VFile);
    result = OV_EBADHEADER;
  }
  if (result != 0) {
    VFile = OggVorbis_File{};
    FValid = false;
    const std::string cause = OpenFailureCause(result);
    FBoundedView.reset();
    ReleaseSourceStream();
    throw EAuException(WithCause("Failed to open an ogg file: " + std::to_string(result), cause));
  }

  ReadComments();
  FChan = static_cast<uint32_t>(std::max(info->channels, 0));
  FSR = static_cast<uint32_t>(std::max<long>(info->rate, 0));
  FBPS = 16;
  FMaxBitrate = static_cast<int32_t>(info->bitrate_upper);
  FNominalBitrate = static_cast<int32_t>(info->bitrate_nominal);
  FMinBitrate = static_cast<int32_t>(info->bitrate_lower);
  const int64_t frames = PlayableFrames();
  FSize = frames >= 0 ? frames * 2 * FChan.load() : -1;
  cursec = -1;
  FDecoderDone = false;
  FCutShort = false;
  FOpened = FOpened.load() + 1;
}

void TVorbisIn::ReadComments() {
  FComments.Clear();
  if (const vorbis_comment* vc = vf::ov_comment(&VFile, -1)) {
    for (int i = 0; i < vc->comments; ++i) {
      if (vc->user_comments == nullptr || vc->user_comments[i] == nullptr) break;
      const int length = vc->comment_lengths != nullptr ? vc->comment_lengths[i] : -1;
      ApplyVorbisComment(FComments, length >= 0 ? std::string_view(vc->user_comments[i], length)
                                                : std::string_view(vc->user_comments[i]));
    }
  }
  FillCommonTags(FComments, FCommonTags);
}

int64_t TVorbisIn::PlayableFrames() {
  const vorbis_info* first = vf::ov_info(&VFile, 0);
  if (vf::ov_seekable(&VFile) == 0 || first == nullptr) {
    const ogg_int64_t total = vf::ov_pcm_total(&VFile, -1);
    return total >= 0 ? total : -1;
  }
  const long links = vf::ov_streams(&VFile);
  int64_t frames = 0;
  for (long i = 0; i < links; ++i) {
    const vorbis_info* info = vf::ov_info(&VFile, static_cast<int>(i));
    if (info == nullptr || info->channels != first->channels || info->rate != first->rate) break;
    const ogg_int64_t total = vf::ov_pcm_total(&VFile, static_cast<int>(i));
    if (total < 0) return -1;
    frames += total;
  }
  return frames;
}

void TVorbisIn::CloseSource() {
  std::lock_guard lock(OpenCS);
  if (FOpened.load() <= 0) return;
  // Clearing calls the close callback, which releases or rewinds the stream.
  vf::ov_clear(&VFile);
  VFile = OggVorbis_File{};
  FOpened = 0;
  FDecoderDone = false;
  cursec = -1;
}

// --- Reading ---------------------------------------------------------------------------

void TVorbisIn::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  if (!Busy.load()) throw EAuException("The Stream is not opened");
  if (BufStart > BufEnd) {
    BufStart = 1;
    BufEnd = 0;
    uint32_t held = 0;
    while (!FDecoderDone && held < kBlockBytes && FOpened.load() > 0) {
      int section = cursec;
      const long got = vf::ov_read(&VFile, reinterpret_cast<char*>(buf.data()) + held,
                                   static_cast<int>(kBlockBytes - held), 0, 2, 1, &section);
      // A hole is a gap or a damaged page that the decoder stepped over; the data goes on.
      if (got == OV_HOLE) continue;
      if (got <= 0) {
        FDecoderDone = true;
        FCutShort = got < 0 || EndsBeforeFileEnd();
        break;
      }
      if (section != cursec) {
        // The chain moved on to another logical bitstream: its samples are only ours to
        // hand out when they have the format this run announced.
        const vorbis_info* info = vf::ov_info(&VFile, section);
        if (info == nullptr || static_cast<uint32_t>(info->channels) != FChan.load() ||
            static_cast<uint32_t>(info->rate) != FSR.load()) {
          FDecoderDone = true;
          break;
        }
      }
      cursec = section;
      held += static_cast<uint32_t>(got);
      const int64_t size = FSize.load();
      if (size > 0 && FPosition.load() + held >= size) {
        const int64_t left = std::max<int64_t>(size - FPosition.load(), 0);
        held = static_cast<uint32_t>(std::min<int64_t>(left, held));
        FDecoderDone = true;
        FCutShort = EndsBeforeFileEnd();
        break;
      }
    }
    if (held == 0 && FCutShort) {
      FCutShort = false;
      throw EAuException("Error reading the file: the Ogg stream is cut short or damaged");
    }
    // The program's channel order is WAV's; Vorbis I orders 3 and 5-8 channels its own way.
    const uint32_t channels = FChan.load();
    if (channels > 0) VorbisToWavOrder16(buf.data(), held / (2 * channels), channels);
    BufEnd = held;
  }
  const uint32_t unread = BufEnd >= BufStart ? BufEnd - BufStart + 1 : 0;
  Bytes = std::min(Bytes, unread);
  Buffer = buf.data() + (BufStart - 1);
  BufStart += Bytes;
}

// At the end of the sound the decoder has read the file's last page; a file cut inside a
// page (or damaged at its end) leaves bytes it never took.
bool TVorbisIn::EndsBeforeFileEnd() {
  return vf::ov_seekable(&VFile) != 0 && vf::ov_raw_tell(&VFile) < VFile.end;
}

bool TVorbisIn::SeekSample(int64_t& SampleNum) {
  OpenSource();
  FCutShort = false;
  const int result = vf::ov_pcm_seek(&VFile, SampleNum);
  BufStart = 1;
  BufEnd = 0;
  FDecoderDone = false;
  return result == 0;
}

// --- Properties ------------------------------------------------------------------------

const TVorbisTags& TVorbisIn::Comments() {
  OpenSource();
  return FComments;
}

int32_t TVorbisIn::MaxBitrate() {
  OpenSource();
  return FMaxBitrate;
}

int32_t TVorbisIn::NominalBitrate() {
  OpenSource();
  return FNominalBitrate;
}

int32_t TVorbisIn::MinBitrate() {
  OpenSource();
  return FMinBitrate;
}

int32_t TVorbisIn::InstantBitRate() {
  std::lock_guard lock(DataCS);
  if (!Busy.load() || FOpened.load() <= 0) return 0;
  const long rate = vf::ov_bitrate_instant(&VFile);
  return rate > 0 ? static_cast<int32_t>(rate) : 0;
}

int32_t TVorbisIn::BitStreams() {
  std::lock_guard lock(DataCS);
  if (!Busy.load() || FOpened.load() <= 0 || vf::ov_seekable(&VFile) == 0) return 0;
  return static_cast<int32_t>(vf::ov_streams(&VFile));
}

int32_t TVorbisIn::CurrentBitStream() {
  std::lock_guard lock(DataCS);
  if (!Busy.load() || FOpened.load() <= 0 || vf::ov_seekable(&VFile) == 0) return -1;
  return VFile.current_link;
}

void TVorbisIn::SetCurrentBitStream(int32_t Value) {
  std::lock_guard lock(DataCS);
  if (!Busy.load() || FOpened.load() <= 0 || vf::ov_seekable(&VFile) == 0) return;
  if (Value < 0 || Value >= vf::ov_streams(&VFile)) return;
  // The decoder is moved rather than the stream under it, so its buffered pages and its
  // position stay consistent; the bitstream starts after the samples of those before it.
  int64_t first = 0;
  for (int32_t i = 0; i < Value; ++i) first += vf::ov_pcm_total(&VFile, i);
  if (vf::ov_pcm_seek(&VFile, first) != 0) return;
  BufStart = 1;
  BufEnd = 0;
  FDecoderDone = false;
  _EndOfStream = false;
  FPosition = std::max<int64_t>(first - FStartSample.load(), 0) * FSampleSize.load();
}

}  // namespace zelvo
