#include "MP4In.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "AacPcm.h"
#include "AnsiCodePage.h"
#include "FailureText.h"
#include "FileKind.h"
#include "MP4ffBinding.h"
#include "NeAACBinding.h"
#include "TagSplices.h"

namespace zelvo {

namespace {

using namespace zelvo::neaac;
using namespace zelvo::mp4ff;

constexpr uint32_t kOutputBufferSize = 2072576;
const char* const kReadError = "Error reading data.";

// A metadata item of the container as UTF-8 (the format's own text encoding); "" when absent.
std::string MetaText(decltype(&::mp4ff_meta_get_title) Get, const ::mp4ff_t* Handle) {
  char* value = nullptr;
  std::string text;
  if (Get(Handle, &value) > 0 && value != nullptr) text = value;
  if (value != nullptr) mp4ff_free_decoder_config(reinterpret_cast<unsigned char*>(value));
  return text;
}

// A sample's bytes as the container library hands them out, given back to it on release.
struct TLibraryFree {
  void operator()(unsigned char* Bytes) const noexcept { mp4ff_free_decoder_config(Bytes); }
};
using TLibrarySample = std::unique_ptr<unsigned char, TLibraryFree>;

// Sample Index of Track; raises "Error reading data." for a sample the table lists but the
// file does not hold (a truncated or damaged file).
TLibrarySample ReadTrackSample(::mp4ff_t* Handle, int32_t Track, int32_t Index, unsigned int& Size) {
  unsigned char* bytes = nullptr;
  Size = 0;
  const int32_t got = mp4ff_read_sample(Handle, Track, Index, &bytes, &Size);
  TLibrarySample sample(bytes);
  if (got == 0 || sample == nullptr) throw EAuException(kReadError);
  return sample;
}

}  // namespace

TMP4In::TMP4In(TComponent* AOwner)
    : TAuTaggedFileIn(AOwner), _Buf(std::make_unique_for_overwrite<uint8_t[]>(kOutputBufferSize)) {}

TMP4In::~TMP4In() { CloseSource(); }

int32_t TMP4In::Bitrate() {
  OpenSource();
  return FBitrate.load();
}

// --- callbacks ---------------------------------------------------------------------------

uint32_t TMP4In::ReadCallback(void* UserData, void* Buffer, uint32_t Length) noexcept {
  auto* self = static_cast<TMP4In*>(UserData);
  try {
    if (self->FStream == nullptr) return 0;
    const int64_t got = self->FSource.Read(Buffer, Length);
    return got > 0 ? static_cast<uint32_t>(std::min<int64_t>(got, Length)) : 0;
  } catch (...) {
    return 0;
  }
}

uint32_t TMP4In::WriteCallback(void* UserData, void* Buffer, uint32_t Length) noexcept {
  auto* self = static_cast<TMP4In*>(UserData);
  try {
    if (self->ContainerStream() == nullptr) return 0;
    const int64_t put = self->ContainerStream()->Write(Buffer, Length);
    return put > 0 ? static_cast<uint32_t>(put) : 0;
  } catch (...) {
    return 0;
  }
}

uint32_t TMP4In::SeekCallback(void* UserData, uint64_t Position) noexcept {
  auto* self = static_cast<TMP4In*>(UserData);
  try {
    if (self->FStream == nullptr || Position > static_cast<uint64_t>(INT64_MAX)) return 0;
    return static_cast<uint32_t>(self->FSource.Seek(static_cast<int64_t>(Position), TSeekOrigin::soBeginning));
  } catch (...) {
    return 0;
  }
}

uint32_t TMP4In::TruncateCallback(void*) noexcept { return 0; }

// --- opening and closing -----------------------------------------------------------------

int32_t TMP4In::FindAACTrack() {
  const int32_t tracks = mp4ff_total_tracks(MP4Handle);
  for (int32_t i = 0; i < tracks; ++i) {
    unsigned char* buffer = nullptr;
    unsigned int size = 0;
    mp4ff_get_decoder_config(MP4Handle, i, &buffer, &size);
    if (buffer == nullptr) continue;
    mp4AudioSpecificConfig asc{};
    const char rc = NeAACDecAudioSpecificConfig(buffer, size, &asc);
    mp4ff_free_decoder_config(buffer);
    if (rc >= 0) {
      FIsAlac = false;
      return i;
    }
  }
  for (int32_t i = 0; i < tracks; ++i) {
    unsigned char* buffer = nullptr;
    unsigned int size = 0;
    if (mp4ff_get_alac_config(MP4Handle, i, &buffer, &size) != 0 || buffer == nullptr) continue;
    mp4ff_free_decoder_config(buffer);
    FIsAlac = true;
    return i;
  }
  return -1;
}

void TMP4In::StartDecoder() {
  CloseDecoder();
  if (FIsAlac) {
    unsigned char* buffer = nullptr;
    unsigned int size = 0;
    if (mp4ff_get_alac_config(MP4Handle, FTrack, &buffer, &size) != 0 || buffer == nullptr)
      throw EAuException(kReadError);
    const std::vector<uint8_t> config(buffer, buffer + size);
    mp4ff_free_decoder_config(buffer);
    FAlac = std::make_unique<TAlacDecoder>(config);
    FBPS = FAlac->BitsPerSample();
    return;
  }
  HDecoder = NeAACDecOpen();
  if (HDecoder == nullptr) throw EAuException(kReadError);
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(HDecoder);
  const uint32_t bits = AacOutputBits(config->outputFormat);
  if (bits == 0) throw EAuException("Unsupported sample format.");
  FBPS = bits;
  // Every channel is kept (a target of two channels at most gets the run's stereo downmix).
  config->downMatrix = 0;
  NeAACDecSetConfiguration(HDecoder, config);
  unsigned char* buffer = nullptr;
  unsigned int size = 0;
  mp4ff_get_decoder_config(MP4Handle, FTrack, &buffer, &size);
  unsigned long rate = 0;
  unsigned char channels = 0;
  const char rc = buffer != nullptr ? NeAACDecInit2(HDecoder, buffer, size, &rate, &channels) : -1;
  if (buffer != nullptr) mp4ff_free_decoder_config(buffer);
  if (rc < 0) throw EAuException(kReadError);
}

void TMP4In::CloseDecoder() noexcept {
  FAlac.reset();
  if (HDecoder == nullptr) return;
  NeAACDecClose(HDecoder);
  HDecoder = nullptr;
}

uint32_t TMP4In::LastAlacSampleFrames() {
  unsigned int size = 0;
  const TLibrarySample sample = ReadTrackSample(MP4Handle, FTrack, FSamples - 1, size);
  std::vector<uint8_t> pcm(kOutputBufferSize);
  const uint32_t bytes = FAlac->Decode(sample.get(), size, pcm.data(), kOutputBufferSize);
  return bytes / (FStreamChannels * (FBPS.load() / 8));
}

void TMP4In::Discard() noexcept {
  CloseDecoder();
  if (MP4Handle != nullptr) {
    mp4ff_close(MP4Handle);
    MP4Handle = nullptr;
  }
  FSource.Attach(nullptr);
  FBoundedView.reset();
  if (FStreamAssigned) {
    // A stream from outside stays with its owner, ready to be read again from the start.
    try {
      if (FStream != nullptr) FStream->SetPosition(0);
    } catch (...) {
    }
  } else {
    ReleaseOwnedStream();
  }
}

void TMP4In::OpenSource() {
  LoadMP4ffLibrary();
  if (!MP4ffLoaded.load()) throw EAuException(MP4ffMissingMessage());
  LoadNeAACLibrary();
  if (!NeAACLoaded.load()) throw EAuException(NeAACMissingMessage());
  std::lock_guard lock(OpenCS);
  if (FOpened.load() > 0) return;
  FValid = false;
  if (!FStreamAssigned) {
    try {
      OpenSourceStream();
    } catch (const std::exception&) {
      throw EAuException("Failed to open stream");
    }
  }
  // The container library loads every item of the tag whole, and copies it: an item list out
  // of bounds is read as a copy within bounds.
  FBoundedView.reset();
  if (FStream != nullptr) {
    FBoundedView = BoundedView(*FStream, [](TStream& File, TTagBounds& Bounds) {
      return Mp4TagSplices(File, true, Bounds);
    });
  }
  try {
    FSource.Attach(ContainerStream());
    cbs = mp4ff_callback_t{&ReadCallback, &WriteCallback, &SeekCallback, &TruncateCallback, this};
    MP4Handle = mp4ff_open_read(&cbs);
    // The container library only says no: the file's first bytes tell the user why.
    if (MP4Handle == nullptr)
      throw EAuException(WithCause("Unable to open file.", FStream != nullptr ? NotOfKind(TFileKind::fkMp4, *FStream) : ""));
    FTrack = FindAACTrack();
    if (FTrack < 0) throw EAuException("Unable to find correct AAC sound track in the MP4 file.");
    StartDecoder();
    FSR = mp4ff_get_sample_rate(MP4Handle, FTrack);
    FChan = mp4ff_get_channel_count(MP4Handle, FTrack);
    FSamples = std::max(mp4ff_num_samples(MP4Handle, FTrack), 0);
    FBOffset = 0;
    FBytesRead = 0;
    FSampleId = 0;
    FResidue = 0;
    FStreamChannels = 0;
    FFrameLength = 0;
    FWarmUpSamples = 0;
    // The decoder's own figures decide the PCM's layout: it may hand mono out as two
    // channels and double the rate (SBR), which the container does not say. The
    // first block is decoded here to learn them and is the first one handed out.
    int64_t frames = 0;
    if (DecodeNextBlock()) {
      FWarmUpSamples = FSampleId - 1;
      FFrameLength = FBytesRead / (FStreamChannels * (FBPS.load() / 8));
      frames = static_cast<int64_t>(FSamples - FWarmUpSamples) * FFrameLength;
      // An Apple Lossless track's last frame is shorter; when it cannot be decoded (a cut
      // file), the length stays the estimate and reading stops where the data does.
      if (FIsAlac && FSamples > 1) {
        try {
          frames = static_cast<int64_t>(FSamples - 1) * FFrameLength + LastAlacSampleFrames();
        } catch (const std::exception&) {
        }
      }
    }
    FTotalSamples = frames;
    FSize = frames * FChan.load() * (FBPS.load() / 8);
    FSeekable = FSize.load() > 0;
    FillCommonTags();
    FBitrate = static_cast<int32_t>(std::min<uint32_t>(mp4ff_get_avg_bitrate(MP4Handle, FTrack), INT32_MAX));
  } catch (...) {
    Discard();
    FValid = false;
    throw;
  }
  FValid = true;
  FOpened = FOpened.load() + 1;
}

void TMP4In::FillCommonTags() {
  FCommonTags.Clear();
  FCommonTags.SetArtist(Utf8ToUtf16(MetaText(mp4ff_meta_get_artist, MP4Handle)));
  FCommonTags.SetTitle(Utf8ToUtf16(MetaText(mp4ff_meta_get_title, MP4Handle)));
  FCommonTags.SetAlbum(Utf8ToUtf16(MetaText(mp4ff_meta_get_album, MP4Handle)));
  FCommonTags.SetGenre(Utf8ToUtf16(MetaText(mp4ff_meta_get_genre, MP4Handle)));
  FCommonTags.SetYear(WideToAnsi(Utf8ToUtf16(MetaText(mp4ff_meta_get_date, MP4Handle))));
  FCommonTags.SetTrack(WideToAnsi(Utf8ToUtf16(MetaText(mp4ff_meta_get_track, MP4Handle))));
}

void TMP4In::CloseSource() {
  std::lock_guard data(DataCS);
  std::lock_guard open(OpenCS);
  if (FOpened.load() <= 0) return;
  Discard();
  FBytesRead = 0;
  FBOffset = 0;
  FOpened = 0;
}

// --- reading and seeking -----------------------------------------------------------------

bool TMP4In::DecodeNextBlock() {
  FBytesRead = 0;
  FBOffset = 0;
  while (FSampleId < FSamples) {
    unsigned int size = 0;
    TLibrarySample sample = ReadTrackSample(MP4Handle, FTrack, FSampleId, size);
    if (FAlac != nullptr) {
      FBytesRead = FAlac->Decode(sample.get(), size, _Buf.get(), kOutputBufferSize);
      ++FSampleId;
      if (FBytesRead == 0) continue;
      if (FStreamChannels == 0) {
        FStreamChannels = FAlac->Channels();
        FChan = FAlac->Channels();
        FSR = FAlac->SampleRate();
      }
      return true;
    }
    NeAACDecFrameInfo info{};
    void* pcm = NeAACDecDecode(HDecoder, &info, sample.get(), size);
    sample.reset();
    ++FSampleId;
    if (info.error != 0 || (info.samples > 0 && pcm == nullptr)) throw EAuException(kReadError);
    if (info.samples == 0) continue;
    // The PCM's layout is fixed by the first block: a frame that changes it cannot be
    // handed on as the same stream.
    const uint32_t bytes = FBPS.load() / 8;
    if (info.channels == 0 || info.samples % info.channels != 0 ||
        (FStreamChannels != 0 && (info.channels != FStreamChannels || info.samplerate != FSR.load())) ||
        info.samples * bytes > kOutputBufferSize)
      throw EAuException(kReadError);
    if (FStreamChannels == 0) {
      FStreamChannels = info.channels;
      FChan = info.channels;
      FSR = static_cast<uint32_t>(info.samplerate);
    }
    FBytesRead = PackAacSamples(pcm, static_cast<uint32_t>(info.samples), FBPS.load(), _Buf.get(),
                                AacChannelOrder(info.channel_position, info.channels));
    return true;
  }
  return false;
}

void TMP4In::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  std::lock_guard lock(DataCS);
  const uint32_t wanted = Bytes;
  Buffer = nullptr;
  Bytes = 0;
  if (!Decoding() || MP4Handle == nullptr) return;
  if (FBOffset >= FBytesRead) {
    if (!DecodeNextBlock()) return;
    if (FResidue > 0) {
      FBOffset = std::min(FBytesRead, FResidue * FStreamChannels * (FBPS.load() / 8));
      FResidue = 0;
      if (FBOffset >= FBytesRead && !DecodeNextBlock()) return;
    }
  }
  Bytes = std::min(wanted, FBytesRead - FBOffset);
  Buffer = _Buf.get() + FBOffset;
  FBOffset += Bytes;
}

bool TMP4In::SeekSample(int64_t& SampleNum) {
  std::lock_guard lock(DataCS);
  const int64_t total = FTotalSamples.load();
  if (FSamples == 0 || total <= 0 || !FSeekable.load() || !Decoding() || FFrameLength == 0) return false;
  SampleNum = std::clamp<int64_t>(SampleNum, 0, total);
  // A fresh decoder started FWarmUpSamples samples ahead of the block that holds the
  // target rebuilds the overlap of the frames before it, so the PCM after the seek is the
  // same as that of reading straight through.
  const int64_t block = SampleNum / FFrameLength;
  try {
    StartDecoder();
  } catch (const std::exception&) {
    return false;
  }
  FSampleId = static_cast<int32_t>(block);
  FBytesRead = 0;
  FBOffset = 0;
  FResidue = static_cast<uint32_t>(SampleNum - block * FFrameLength);
  return true;
}

}  // namespace zelvo
