#include "Au_WinMedia.h"

#include "AnsiCodePage.h"
#include "AuException.h"
#include "Rounding.h"

namespace zelvo {

namespace {

int8_t ChannelRequest(TChannelsNumber n) {
  switch (n) {
    case TChannelsNumber::cnMaxAvailable: return kChannelRequestMax;
    case TChannelsNumber::cn5dot1: return kChannelRequest5dot1;
    case TChannelsNumber::cn7dot1: return kChannelRequest7dot1;
    case TChannelsNumber::cnMonoOrStereo: break;
  }
  return kChannelRequestDefault;
}

}  // namespace

TWMIn::TWMIn(TComponent* AOwner) : TAuTaggedFileIn(AOwner) {}

TWMIn::~TWMIn() { CloseSource(); }

void TWMIn::OpenSource() {
  std::lock_guard lock(OpenCS);
  if (FOpened.load() != 0) return;
  OpenSourceStream();
  LoadWMVCoreLibrary();  // loaded at the window's start; elsewhere at the first file
  if (!WMVCoreLoaded()) {
    // Without the runtime nothing can be decoded; an empty result would pass for a
    // converted file, so this is an error of its own.
    ReleaseOwnedStream();
    throw EAuException(WMVCoreMissingMessage());
  }
  wma_reader_open(reader, FStream, FHighPrecision.load(), ChannelRequest(FOutputChannels.load()));
  FValid = reader.has_audio;
  if (!reader.reader) {
    ReleaseOwnedStream();
    return;
  }
  if (reader._protected) {
    wma_reader_close(reader);
    ReleaseOwnedStream();
    throw EAuException("File is protected");
  }
  TakeFormatFromReader();

  TId3v2Tags& id3 = TAuTaggedFileIn::Id3v2Tags();
  id3.Clear();
  FCommonTags.Clear();
  const std::u16string artist = wma_reader_author(reader);
  const std::u16string title = wma_reader_title(reader);
  const std::u16string album = wma_reader_album(reader);
  const std::u16string genre = wma_reader_genre(reader);
  const std::string track = WideToAnsi(wma_reader_track(reader));
  const std::string year = WideToAnsi(wma_reader_year(reader));
  id3.SetArtist(artist);
  FCommonTags.SetArtist(artist);
  id3.SetTitle(title);
  FCommonTags.SetTitle(title);
  id3.SetAlbum(album);
  FCommonTags.SetAlbum(album);
  id3.SetGenre(genre);
  FCommonTags.SetGenre(genre);
  id3.SetTrack(track);
  FCommonTags.SetTrack(track);
  id3.SetYear(year);
  FCommonTags.SetYear(year);
  id3.SetComment(wma_reader_copyright(reader));
  FOpened += 1;
}

void TWMIn::TakeFormatFromReader() {
  FDuration = wma_reader_duration(reader);
  const wma_format f = wma_reader_audio_format(reader);
  FChan = f.channels;
  FBPS = f.bits_per_sample;
  FSR = f.sample_rate;
  // Whole frames within the duration (centiseconds), counted exactly.
  int64_t total = static_cast<int64_t>(static_cast<uint64_t>(FDuration.load()) * f.sample_rate / 100);
  total += TailAllowance(f.sample_rate);
  FTotalSamples = total;
  FSize = total * f.channels * (f.bits_per_sample / 8);
  FSeekable = true;
}

void TWMIn::CloseSource() {
  std::lock_guard lock(OpenCS);
  if (FOpened.load() <= 0) return;
  wma_reader_close(reader);
  FOpened = 0;
  ReleaseSourceStream();
}

// The duration is the container's estimate (for MP3 often a bitrate guess): the data ends
// where the decoder ends, not where the estimate does.
void TWMIn::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  // A reader without an accepted format (e.g. a speaker set-up the file does not have)
  // delivers nothing rather than PCM of another layout.
  if (!reader.has_audio) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  wma_reader_read(reader, Buffer, Bytes);
  if (Bytes == 0 && reader.data_lost) {
    reader.data_lost = false;
    throw EAuException("Error reading the file");
  }
}

bool TWMIn::SeekSample(int64_t& SampleNum) {
  if (!Busy.load()) return false;
  const uint32_t rate = FSR.load();
  // The time of the frame itself: the reported total may be longer than the duration
  // (TMP3In), so a proportion of it would land early.
  const int64_t time =
      rate == 0 ? 0 : RoundHalfEven(static_cast<double>(SampleNum) * 100.0 / static_cast<double>(rate));
  wma_reader_seek(reader, static_cast<uint32_t>(std::max<int64_t>(time, 0)));
  return true;
}

void TWMIn::Reopen() {
  if (FOpened.load() <= 0) return;
  CloseSource();
  OpenSource();
}

void TWMIn::SetHighPrecision(bool Value) {
  if (Busy.load() || FOutputChannels.load() != TChannelsNumber::cnMonoOrStereo) return;
  FHighPrecision = Value;
  Reopen();
}

void TWMIn::SetOutputChannels(TChannelsNumber Value) {
  if (Busy.load()) return;
  if (Value != TChannelsNumber::cnMonoOrStereo) FHighPrecision = true;
  FOutputChannels = Value;
  Reopen();
}

uint32_t TWMIn::FormatsCount() {
  if (Busy.load() || !HasSource()) return 0;
  OpenSource();
  std::lock_guard lock(OpenCS);
  return wma_reader_format_count(reader, FHighPrecision.load());
}

TWMAFormatSpec TWMIn::GetFormatSpec(int32_t Index) {
  if (Busy.load() || !HasSource() || Index < 0) return {};
  OpenSource();
  std::lock_guard lock(OpenCS);
  const wma_format f =
      wma_reader_format_spec(reader, FHighPrecision.load(), static_cast<uint32_t>(Index));
  return TWMAFormatSpec{f.bits_per_sample, f.channels, f.sample_rate};
}

void TWMIn::SetFormatSelected(int32_t Value) {
  if (Busy.load()) return;
  OpenSource();
  std::lock_guard lock(OpenCS);
  if (Value == -2) {
    wma_reader_select_format(reader, true, 0);
    FFormat = 0;
  } else if (Value >= 0) {
    wma_reader_select_format(reader, FHighPrecision.load(), static_cast<uint32_t>(Value));
    FFormat = Value;
  }
  if (reader.reader) TakeFormatFromReader();
}

bool TWMIn::HasAudio() {
  OpenSource();
  std::lock_guard lock(OpenCS);
  return reader.has_audio;
}

bool TWMIn::IsProtected() {
  OpenSource();
  std::lock_guard lock(OpenCS);
  return reader._protected;
}

uint32_t TWMIn::Bitrate() {
  OpenSource();
  std::lock_guard lock(OpenCS);
  return wma_reader_bitrate(reader);
}

bool TWMIn::IsVBR() {
  OpenSource();
  std::lock_guard lock(OpenCS);
  return wma_reader_is_vbr(reader) != 0;
}

TId3v2Tags& TWMIn::Id3v2Tags() {
  OpenSource();
  return TAuTaggedFileIn::Id3v2Tags();
}

}  // namespace zelvo
