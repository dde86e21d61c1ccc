#pragma once
// TMediaPlayer: the window's preview player. It offers what the window uses of a media-player
// control: a URL whose setting loads the file and starts it, a play state (3 = playing),
// play/pause/stop controls and a volume setting 0..100. The file is decoded by the reader
// its extension names and played through the audio device; the conversion's components are
// never involved, so a preview can go on during a run. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AudioDeviceOut.h"

namespace zelvo {

// The states the player takes, numbered as media-player controls number them.
enum TPlayState : int32_t {
  wmppsUndefined = 0,  // nothing loaded
  wmppsStopped = 1,    // loaded, at its start (after a stop or the end of the file)
  wmppsPaused = 2,
  wmppsPlaying = 3,
  wmppsReady = 10,     // loaded, not started yet
};

class TMediaPlayer;

class TMediaPlayerControls {
 public:
  // Resumes a paused file, or plays a loaded one from its start; nothing without a file.
  void play();
  // Holds a playing file where it is; nothing in any other state.
  void pause();
  // Ends playing; the next play starts from the beginning.
  void stop();
  // Seconds played of the file: 0 unless playing or paused.
  double currentPosition() const;

 private:
  friend class TMediaPlayer;
  explicit TMediaPlayerControls(TMediaPlayer& Player) : FPlayer(Player) {}
  TMediaPlayer& FPlayer;
};

class TMediaPlayerSettings {
 public:
  int32_t volume() const;
  // 0..100 (values outside are clamped); heard at once, kept for the next file.
  void SetVolume(int32_t Value);

 private:
  friend class TMediaPlayer;
  explicit TMediaPlayerSettings(TMediaPlayer& Player) : FPlayer(Player) {}
  TMediaPlayer& FPlayer;
};

class TMediaPlayer {
 public:
  TMediaPlayer();
  ~TMediaPlayer();
  TMediaPlayer(const TMediaPlayer&) = delete;
  TMediaPlayer& operator=(const TMediaPlayer&) = delete;

  const std::u16string& URL() const { return FURL; }
  // Stops what plays, loads the file and starts playing it. Raises EAuException when the
  // file's type has no reader or the file is missing or not readable audio (nothing is
  // loaded then); an empty URL just unloads.
  void SetURL(const std::u16string& Value);
  int32_t playState() const { return FPlayState; }
  // The loaded file's length in seconds; 0 with nothing loaded.
  double duration() const { return FDuration; }
  TMediaPlayerControls& controls() { return FControls; }
  TMediaPlayerSettings& settings() { return FSettings; }

  // Called after every change of playState.
  void SetOnPlayStateChange(std::function<void()> Handler) { FOnPlayStateChange = std::move(Handler); }
  // The output playing the file (a failed run's message is its ExceptionMessage).
  TAudioDeviceOut& Output() { return *FOutput; }

 private:
  friend class TMediaPlayerControls;
  friend class TMediaPlayerSettings;
  void Play();
  void Pause();
  void Stop();
  void SetPlayState(int32_t State);
  void OutputDone();
  void OutputFailed();

  std::u16string FURL;
  int32_t FPlayState = wmppsUndefined;
  int32_t FVolume = 100;
  double FDuration = 0;
  std::function<void()> FOnPlayStateChange;
  TMediaPlayerControls FControls{*this};
  TMediaPlayerSettings FSettings{*this};
  // The reader before the output: the output (whose destructor stops a run) goes first.
  std::unique_ptr<TAuFileIn> FReader;
  std::unique_ptr<TAudioDeviceOut> FOutput;
};

// The reader that plays a file of this path's type, or nullptr for a type without one.
std::unique_ptr<TAuFileIn> CreatePreviewReader(const std::string& Path);

}  // namespace zelvo
