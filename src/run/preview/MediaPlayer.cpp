#include "MediaPlayer.h"

#include <algorithm>

#include "FormatRegistry.h"

namespace zelvo {

// The reader a conversion would use for the file, made afresh for the preview.
std::unique_ptr<TAuFileIn> CreatePreviewReader(const std::string& Path) {
  const TFormatDescriptor* format = SourceFormatFor(Path);
  if (format == nullptr || !format->Reads()) return nullptr;
  return format->MakeReader();
}

TMediaPlayer::TMediaPlayer() : FOutput(std::make_unique<TAudioDeviceOut>()) {
  FOutput->SetName("WMP");
  FOutput->SetOnDone([this](TComponent*) { OutputDone(); });
  FOutput->SetOnThreadException([this](TComponent*) { OutputFailed(); });
}

TMediaPlayer::~TMediaPlayer() {
  FOutput->SetOnDone(nullptr);
  FOutput->SetOnThreadException(nullptr);
  FOutput.reset();
}

void TMediaPlayer::SetURL(const std::u16string& Value) {
  if (FOutput->IsBusy()) FOutput->Stop(false);
  FOutput->SetInput(nullptr);
  FReader.reset();
  FDuration = 0;
  FURL = Value;
  SetPlayState(wmppsUndefined);
  if (Value.empty()) return;

  std::unique_ptr<TAuFileIn> reader = CreatePreviewReader(WideToUtf8(Value));
  if (!reader) throw EAuException("This type of file cannot be played.");
  reader->SetWideFileName(Value);
  if (!reader->Valid()) throw EAuException("The file is missing or is not audio that can be played.");
  if (reader->SampleRate() > 0 && reader->TotalSamples() > 0)
    FDuration = static_cast<double>(reader->TotalSamples()) / reader->SampleRate();
  FReader = std::move(reader);
  FOutput->SetInput(FReader.get());
  SetPlayState(wmppsReady);
  Play();  // a newly set URL starts by itself
}

void TMediaPlayer::Play() {
  switch (FPlayState) {
    case wmppsPaused:
      FOutput->SetDevicePaused(false);
      SetPlayState(wmppsPlaying);
      return;
    case wmppsReady:
    case wmppsStopped:
      FOutput->SetDevicePaused(false);
      FOutput->SetVolume(FVolume);
      FOutput->Run();
      SetPlayState(wmppsPlaying);
      return;
    default:
      return;  // playing already, or nothing loaded
  }
}

void TMediaPlayer::Pause() {
  if (FPlayState != wmppsPlaying) return;
  FOutput->SetDevicePaused(true);
  SetPlayState(wmppsPaused);
}

void TMediaPlayer::Stop() {
  if (FOutput->IsBusy()) FOutput->Stop(false);
  FOutput->SetDevicePaused(false);
  if (FReader) SetPlayState(wmppsStopped);
}

void TMediaPlayer::SetPlayState(int32_t State) {
  if (FPlayState == State) return;
  FPlayState = State;
  if (FOnPlayStateChange) FOnPlayStateChange();
}

void TMediaPlayer::OutputDone() {
  if (FPlayState == wmppsPlaying || FPlayState == wmppsPaused) {
    FOutput->SetDevicePaused(false);
    SetPlayState(wmppsStopped);
  }
}

// A run that failed (a missing audio library, a device that cannot be opened, a damaged
// file) is reported as an error of the player's, raised on the main thread where the
// window's error handler shows it.
void TMediaPlayer::OutputFailed() {
  OutputDone();
  throw EAuException(FOutput->ExceptionMessage());
}

void TMediaPlayerControls::play() { FPlayer.Play(); }
void TMediaPlayerControls::pause() { FPlayer.Pause(); }
void TMediaPlayerControls::stop() { FPlayer.Stop(); }

double TMediaPlayerControls::currentPosition() const {
  const int32_t state = FPlayer.FPlayState;
  if (state != wmppsPlaying && state != wmppsPaused) return 0;
  return FPlayer.FOutput->PlayedSeconds();
}

int32_t TMediaPlayerSettings::volume() const { return FPlayer.FVolume; }

void TMediaPlayerSettings::SetVolume(int32_t Value) {
  FPlayer.FVolume = std::clamp<int32_t>(Value, 0, 100);
  FPlayer.FOutput->SetVolume(FPlayer.FVolume);
}

}  // namespace zelvo
