/*
 * Decodes MP3 into PCM through libmpg123 when that library loads and neither HighPrecision nor a
 * channel layout other than mono or stereo is asked for; otherwise every call is passed on to the
 * TWMIn runtime path. After opening, FDecoder.IsOpen() tells each override which decoder owns the
 * file, so reads, seeks, closing and the format queries are routed consistently. OpenSource and
 * CloseSource hold OpenCS, and FOpened marks an open file for both paths.
 */
#include "Au_smpeg.h"

#include "AnsiCodePage.h"
#include "AuException.h"
#include "Mpg123Binding.h"

namespace zelvo {

TMP3In::TMP3In(TComponent* AOwner) : TWMIn(AOwner) {}

TMP3In::~TMP3In() { CloseSource(); }

// Those requests are served only by the runtime, so the library is not even loaded for them.
bool TMP3In::WantsMpg123() {
  if (HighPrecision() || OutputChannels() != TChannelsNumber::cnMonoOrStereo) return false;
  mpg123::LoadMpg123Library();
  return mpg123::Mpg123Loaded.load(std::memory_order_acquire);
}

void TMP3In::OpenSource() {
  std::lock_guard lock(OpenCS);
  if (FOpened.load() != 0) return;
  // A failed libmpg123 open falls through to the runtime, which opens the source stream again
  // itself.
  if (WantsMpg123() && OpenWithMpg123()) return;
  TWMIn::OpenSource();
}

bool TMP3In::OpenWithMpg123() {
  OpenSourceStream();
  // An assigned stream may already have been read, so decoding starts from its beginning.
  FStream->Seek(0, TSeekOrigin::soBeginning);
  if (!FDecoder.Open(*FStream)) {
    // Nothing libmpg123 decodes: the runtime, which reads more kinds of file, has its try.
    FDecoder.Close();
    // An assigned stream belongs to the caller and is only rewound for the runtime's try; an owned
    // one is released, and TWMIn::OpenSource opens it again.
    if (FStreamAssigned) {
      FStream->Seek(0, TSeekOrigin::soBeginning);
    } else {
      ReleaseOwnedStream();
    }
    return false;
  }
  FValid = true;
  // Reset at each open so that a cut end is reported once per opened file.
  FShortReported = false;
  FChan = FDecoder.Channels();
  FBPS = 16;
  FSR = FDecoder.SampleRate();
  FTotalSamples = FDecoder.TotalFrames();
  // 16-bit samples take 2 bytes each: for example, 44100 stereo frames give 44100 × 2 × 2 = 176400
  // bytes.
  FSize = FDecoder.TotalFrames() * FDecoder.Channels() * 2;
  FSeekable = true;

  const TMp3Texts& texts = FDecoder.Texts();
  TId3v2Tags& id3 = TAuTaggedFileIn::Id3v2Tags();
  id3.Clear();
  FCommonTags.Clear();
  id3.SetArtist(texts.Artist);
  FCommonTags.SetArtist(texts.Artist);
  id3.SetTitle(texts.Title);
  FCommonTags.SetTitle(texts.Title);
  id3.SetAlbum(texts.Album);
  FCommonTags.SetAlbum(texts.Album);
  id3.SetGenre(texts.Genre);
  FCommonTags.SetGenre(texts.Genre);
  id3.SetTrack(texts.Track);
  FCommonTags.SetTrack(texts.Track);
  id3.SetYear(texts.Year);
  FCommonTags.SetYear(texts.Year);
  id3.SetComment(texts.Copyright);
  FOpened += 1;
  return true;
}

void TMP3In::CloseSource() {
  std::lock_guard lock(OpenCS);
  // Without the decoder open, the file belongs to the runtime path, which is closed by the base.
  if (!FDecoder.IsOpen()) {
    TWMIn::CloseSource();
    return;
  }
  FDecoder.Close();
  FOpened = 0;
  ReleaseSourceStream();
}

void TMP3In::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  if (!FDecoder.IsOpen()) return TWMIn::ReadData(Buffer, Bytes);
  FDecoder.Read(Buffer, Bytes);
  // A cut file ends as an error of the read once (the run converts what came before it,
  // with a warning), as the runtime's decoding reports it.
  if (Bytes == 0 && !FShortReported && FDecoder.ShortOfStatedLength()) {
    FShortReported = true;
    throw EAuException("Error reading the file");
  }
}

bool TMP3In::SeekSample(int64_t& SampleNum) {
  if (!FDecoder.IsOpen()) return TWMIn::SeekSample(SampleNum);
  if (!Busy.load()) return false;
  // The decoder counts PCM frames, so the sample number is used as it is, with no conversion to
  // centiseconds.
  FDecoder.Seek(SampleNum);
  return true;
}

// Opening first makes IsOpen report which decoder was chosen for this file.
bool TMP3In::DecodesWithMpg123() {
  OpenSource();
  std::lock_guard lock(OpenCS);
  return FDecoder.IsOpen();
}

uint32_t TMP3In::FormatsCount() {
  // The same source check as TWMIn::HasSource, written out here.
  if (Busy.load() || (!FStreamAssigned && FWideFileName.empty())) return 0;
  // The decoder gives the file's one layout.
  return DecodesWithMpg123() ? 1 : TWMIn::FormatsCount();
}

TWMAFormatSpec TMP3In::GetFormatSpec(int32_t Index) {
  if (Busy.load() || (!FStreamAssigned && FWideFileName.empty()) || Index < 0) return {};
  if (!DecodesWithMpg123()) return TWMIn::GetFormatSpec(Index);
  // The decoder offers one layout, so only index 0 has a spec.
  if (Index != 0) return {};
  return TWMAFormatSpec{16, FDecoder.Channels(), FDecoder.SampleRate()};
}

void TMP3In::SetFormatSelected(int32_t Value) {
  if (Busy.load()) return;
  // With libmpg123, a selection is ignored and FFormat keeps its value.
  if (!DecodesWithMpg123()) TWMIn::SetFormatSelected(Value);
}

bool TMP3In::HasAudio() { return DecodesWithMpg123() || TWMIn::HasAudio(); }

bool TMP3In::IsProtected() { return !DecodesWithMpg123() && TWMIn::IsProtected(); }

uint32_t TMP3In::Bitrate() { return DecodesWithMpg123() ? FDecoder.Bitrate() : TWMIn::Bitrate(); }

bool TMP3In::IsVBR() { return DecodesWithMpg123() ? FDecoder.IsVBR() : TWMIn::IsVBR(); }

}  // namespace zelvo
