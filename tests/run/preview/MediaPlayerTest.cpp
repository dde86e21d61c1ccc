// The preview player: what it plays (SDL2's disk driver writes the played samples to a
// file), its play states, pause, stop and volume, and its errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Au_Classes.h"
#include "Au_smpeg.h"
#include "MediaPlayer.h"
#include "SDL2Binding.h"
#include "TestSupport.h"

using namespace zelvo;
using namespace zelvo::testing;

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// The frames that are not pure silence. The device plays silence before the first period,
// while paused and where the ring runs short; dropping it from both sides compares what
// was heard.
Frames Audible(const std::vector<uint8_t>& pcm, size_t frameBytes, uint8_t silence = 0) {
  Frames frames;
  for (size_t o = 0; o + frameBytes <= pcm.size(); o += frameBytes) {
    bool silent = true;
    for (size_t i = 0; i < frameBytes && silent; ++i) silent = pcm[o + i] == silence;
    if (!silent) frames.emplace_back(pcm.begin() + o, pcm.begin() + o + frameBytes);
  }
  return frames;
}

std::vector<uint8_t> AsBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

std::vector<uint8_t> Scaled16(const std::vector<uint8_t>& pcm, int volume) {
  std::vector<int16_t> s = AsSamples(pcm);
  for (int16_t& v : s) v = static_cast<int16_t>(v * volume / 100);
  return AsBytes(s);
}

class MediaPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir();
    played_ = dir_ + "/played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", played_.c_str(), 1);
    SetHandlerErrorReporter([this](const std::string& m) { errors_.push_back(m); });
  }
  void TearDown() override { SetHandlerErrorReporter(nullptr); }

  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  std::string Wav(const std::string& name, const PcmFormat& f, double seconds, std::vector<uint8_t>* pcm) {
    *pcm = MakePcm(f, static_cast<int64_t>(f.rate * seconds));
    WriteFileBytes(P(name), PcmWav(static_cast<uint16_t>(f.channels), f.rate, static_cast<uint16_t>(f.bits), *pcm));
    return P(name);
  }
  // Waits until the player leaves "playing" (the end of the file, or an error).
  bool PlayToEnd(TMediaPlayer& player) {
    return PumpUntil([&] { return player.playState() != wmppsPlaying; });
  }
  bool WaitPlayedBytes(size_t bytes) {
    return PumpUntil([&] { return ReadFileBytes(played_).size() >= bytes; });
  }
  // A paused device goes on writing silence: once this many more bytes are out, the device
  // has run long enough that anything still playing would have shown.
  bool WaitDeviceRuns(size_t moreBytes) { return WaitPlayedBytes(ReadFileBytes(played_).size() + moreBytes); }

  std::string dir_, played_;
  std::vector<std::string> errors_;
};

struct PcmCase {
  const char* name;
  PcmFormat format;
};
void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }

class MediaPlayerPcmTest : public MediaPlayerTest, public ::testing::WithParamInterface<PcmCase> {};

// WAV in 8, 16 and 24 bits: the device gets the samples unchanged (24-bit ones widened to 32
// bits, the device having no packed 24-bit format).
TEST_P(MediaPlayerPcmTest, PlaysTheWavSamplesUnchanged) {
  const PcmFormat f = GetParam().format;
  std::vector<uint8_t> pcm;
  const std::string wav = Wav("tone.wav", f, 0.4, &pcm);

  TMediaPlayer player;
  player.SetURL(Utf8ToWide(wav));
  EXPECT_EQ(player.playState(), wmppsPlaying);
  ASSERT_TRUE(PlayToEnd(player));
  EXPECT_EQ(player.playState(), wmppsStopped);
  EXPECT_TRUE(errors_.empty());

  std::vector<uint8_t> expected = pcm;
  size_t frame = f.FrameBytes();
  if (f.bits == 24) {
    expected.clear();
    for (size_t i = 0; i + 3 <= pcm.size(); i += 3) {
      expected.push_back(0);
      expected.insert(expected.end(), pcm.begin() + i, pcm.begin() + i + 3);
    }
    frame = f.channels * 4;
  }
  const uint8_t silence = f.bits == 8 ? 0x80 : 0;
  const Frames heard = Audible(ReadFileBytes(played_), frame, silence);
  const Frames want = Audible(expected, frame, silence);
  EXPECT_EQ(heard.size(), want.size());
  EXPECT_TRUE(heard == want);
}

INSTANTIATE_TEST_SUITE_P(Formats, MediaPlayerPcmTest,
                         ::testing::Values(PcmCase{"s16_stereo_44100", {2, 16, 44100}},
                                           PcmCase{"u8_mono_22050", {1, 8, 22050}},
                                           PcmCase{"s24_stereo_48000", {2, 24, 48000}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaPlayerTest, PlaysOggAsOggdecDecodesIt) {
  std::vector<uint8_t> pcm;
  const std::string wav = Wav("tone.wav", {2, 16, 44100}, 0.5, &pcm);
  ASSERT_TRUE(Sh("oggenc -Q -q 3 -o " + Q(P("tone.ogg")) + " " + Q(wav)));
  const std::vector<int16_t> reference = DecodeWithOggdec(P("tone.ogg"));
  ASSERT_FALSE(reference.empty());

  TMediaPlayer player;
  player.SetURL(Utf8ToWide(P("tone.ogg")));
  ASSERT_TRUE(PlayToEnd(player));
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(Audible(ReadFileBytes(played_), 4) == Audible(AsBytes(reference), 4));
}

// MP3: the player plays exactly what the MP3 reader decodes, and that is as long as mpg123's
// decoding of the file (within the encoder's delay and padding).
TEST_F(MediaPlayerTest, PlaysMp3AsItsReaderDecodesIt) {
  std::vector<uint8_t> pcm;
  const std::string wav = Wav("tone.wav", {2, 16, 44100}, 0.5, &pcm);
  ASSERT_TRUE(Sh("lame --quiet -b 128 " + Q(wav) + " " + Q(P("tone.mp3"))));
  int status = -1;
  const std::vector<int16_t> reference = Mpg123Samples(P("tone.mp3"), &status);
  ASSERT_EQ(status, 0);
  TMP3In reader;
  reader.SetFileName(P("tone.mp3"));
  const std::vector<uint8_t> decoded = ReadAll(reader);
  ASSERT_FALSE(decoded.empty());
  EXPECT_NEAR(static_cast<double>(decoded.size() / 4), static_cast<double>(reference.size() / 2), 4410.0);

  TMediaPlayer player;
  player.SetURL(Utf8ToWide(P("tone.mp3")));
  ASSERT_TRUE(PlayToEnd(player));
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(Audible(ReadFileBytes(played_), 4) == Audible(decoded, 4));
}

// FLAC is lossless: what is played is the source's PCM.
TEST_F(MediaPlayerTest, PlaysFlacAsTheSourcePcm) {
  const PcmFormat f{2, 16, 44100};
  const std::vector<uint8_t> pcm = MakePcm(f, 22050);
  ASSERT_TRUE(EncodeWithFlacTool(pcm, f, P("tone.flac")));
  TMediaPlayer player;
  player.SetURL(Utf8ToWide(P("tone.flac")));
  ASSERT_TRUE(PlayToEnd(player));
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(Audible(ReadFileBytes(played_), 4) == Audible(pcm, 4));
}

// WMA (made by ffmpeg) plays as its reader decodes it.
TEST_F(MediaPlayerTest, PlaysWmaAsItsReaderDecodesIt) {
  std::vector<uint8_t> pcm;
  const std::string wav = Wav("tone.wav", {2, 16, 44100}, 0.5, &pcm);
  ASSERT_TRUE(Sh("ffmpeg -v error -y -i " + Q(wav) + " -c:a wmav2 -b:a 128k " + Q(P("tone.wma"))));
  TWMIn reader;
  reader.SetOutputChannels(TChannelsNumber::cnMonoOrStereo);
  reader.SetFileName(P("tone.wma"));
  const std::vector<uint8_t> decoded = ReadAll(reader);
  ASSERT_FALSE(decoded.empty());

  TMediaPlayer player;
  player.SetURL(Utf8ToWide(P("tone.wma")));
  ASSERT_TRUE(PlayToEnd(player));
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(Audible(ReadFileBytes(played_), 4) == Audible(decoded, 4));
}

// AAC in MP4 and raw ADTS (made by ffmpeg) play as their readers decode them.
TEST_F(MediaPlayerTest, PlaysAacAsItsReadersDecodeIt) {
  std::vector<uint8_t> pcm;
  const std::string wav = Wav("tone.wav", {2, 16, 44100}, 0.5, &pcm);
  for (const char* name : {"tone.m4a", "tone.aac"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Sh("ffmpeg -v error -y -i " + Q(wav) + " -c:a aac -b:a 128k " + Q(P(name))));
    std::unique_ptr<TAuFileIn> reader = CreatePreviewReader(P(name));
    ASSERT_TRUE(reader);
    reader->SetFileName(P(name));
    const std::vector<uint8_t> decoded = ReadAll(*reader);
    ASSERT_FALSE(decoded.empty());

    TMediaPlayer player;
    player.SetURL(Utf8ToWide(P(name)));
    ASSERT_TRUE(PlayToEnd(player));
    EXPECT_TRUE(errors_.empty());
    EXPECT_TRUE(Audible(ReadFileBytes(played_), 4) == Audible(decoded, 4));
  }
}

TEST_F(MediaPlayerTest, PlayStatesFollowTheControls) {
  std::vector<uint8_t> pcm;
  const std::string wav = Wav("tone.wav", {2, 16, 44100}, 1.0, &pcm);
  TMediaPlayer player;
  std::vector<int32_t> states;
  player.SetOnPlayStateChange([&] { states.push_back(player.playState()); });

  // Nothing loaded: the controls do nothing.
  player.controls().pause();
  player.controls().play();
  player.controls().stop();
  EXPECT_EQ(player.playState(), wmppsUndefined);
  EXPECT_TRUE(states.empty());

  player.SetURL(Utf8ToWide(wav));  // starts by itself
  EXPECT_EQ(player.URL(), Utf8ToWide(wav));
  EXPECT_EQ(player.playState(), wmppsPlaying);
  player.controls().play();  // playing already
  EXPECT_EQ(player.playState(), wmppsPlaying);
  player.controls().pause();
  EXPECT_EQ(player.playState(), wmppsPaused);
  EXPECT_TRUE(player.Output().DevicePaused());
  player.controls().pause();
  EXPECT_EQ(player.playState(), wmppsPaused);
  player.controls().play();
  EXPECT_EQ(player.playState(), wmppsPlaying);
  EXPECT_FALSE(player.Output().DevicePaused());
  player.controls().stop();
  EXPECT_EQ(player.playState(), wmppsStopped);
  EXPECT_FALSE(player.Output().IsBusy());
  player.controls().pause();  // stopped: nothing to pause
  EXPECT_EQ(player.playState(), wmppsStopped);
  player.controls().play();
  EXPECT_EQ(player.playState(), wmppsPlaying);
  ASSERT_TRUE(PlayToEnd(player));
  EXPECT_EQ(player.playState(), wmppsStopped);

  player.SetURL(u"");
  EXPECT_EQ(player.playState(), wmppsUndefined);
  EXPECT_EQ(states, (std::vector<int32_t>{wmppsReady, wmppsPlaying, wmppsPaused,
                                          wmppsPlaying, wmppsStopped, wmppsPlaying, wmppsStopped,
                                          wmppsUndefined}));
  EXPECT_TRUE(errors_.empty());
}

// The position is what the device has played: it moves while playing, holds while paused and
// is 0 once stopped; the duration is the file's.
TEST_F(MediaPlayerTest, PositionFollowsWhatIsPlayed) {
  std::vector<uint8_t> pcm;
  const std::string wav = Wav("tone.wav", {2, 16, 44100}, 1.5, &pcm);
  TMediaPlayer player;
  EXPECT_EQ(player.duration(), 0.0);
  EXPECT_EQ(player.controls().currentPosition(), 0.0);
  player.SetURL(Utf8ToWide(wav));
  EXPECT_DOUBLE_EQ(player.duration(), 1.5);
  ASSERT_TRUE(PumpUntil([&] { return player.controls().currentPosition() > 0.2; }));
  player.controls().pause();
  const double held = player.controls().currentPosition();
  ASSERT_TRUE(WaitDeviceRuns(44100));  // a quarter of a second at 44.1 kHz, 16-bit stereo
  EXPECT_EQ(player.controls().currentPosition(), held);
  player.controls().play();
  ASSERT_TRUE(PumpUntil([&] { return player.controls().currentPosition() > held; }));
  EXPECT_LE(player.controls().currentPosition(), 1.6);
  player.controls().stop();
  EXPECT_EQ(player.controls().currentPosition(), 0.0);
  EXPECT_DOUBLE_EQ(player.duration(), 1.5);
}

// A pause in the middle loses and repeats nothing; a stop and a new play start from the
// beginning (the disk driver starts a new file with each play).
TEST_F(MediaPlayerTest, PauseResumesWhereItWasAndPlayAfterStopStartsAgain) {
  std::vector<uint8_t> pcm;
  const std::string wav = Wav("tone.wav", {2, 16, 44100}, 1.0, &pcm);
  TMediaPlayer player;
  player.SetURL(Utf8ToWide(wav));
  ASSERT_TRUE(WaitPlayedBytes(8192));
  player.controls().pause();
  ASSERT_TRUE(WaitDeviceRuns(16384));
  player.controls().play();
  ASSERT_TRUE(PlayToEnd(player));
  EXPECT_TRUE(Audible(ReadFileBytes(played_), 4) == Audible(pcm, 4));

  player.controls().play();
  ASSERT_TRUE(WaitPlayedBytes(8192));
  player.controls().stop();
  EXPECT_EQ(player.playState(), wmppsStopped);
  player.controls().play();
  ASSERT_TRUE(PlayToEnd(player));
  EXPECT_TRUE(Audible(ReadFileBytes(played_), 4) == Audible(pcm, 4));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(MediaPlayerTest, VolumeScalesWhatIsPlayedAndIsKeptForTheNextFile) {
  std::vector<uint8_t> pcm;
  const std::string wav = Wav("tone.wav", {2, 16, 44100}, 0.4, &pcm);
  TMediaPlayer player;
  EXPECT_EQ(player.settings().volume(), 100);
  player.settings().SetVolume(150);
  EXPECT_EQ(player.settings().volume(), 100);
  player.settings().SetVolume(-5);
  EXPECT_EQ(player.settings().volume(), 0);
  player.settings().SetVolume(50);  // nothing playing: kept for the next file

  player.SetURL(Utf8ToWide(wav));
  ASSERT_TRUE(PlayToEnd(player));
  EXPECT_TRUE(Audible(ReadFileBytes(played_), 4) == Audible(Scaled16(pcm, 50), 4));
}

// Turned down to 0 while playing: from then on nothing is heard, though half a second is
// buffered; what was heard before is the file's beginning, unchanged.
TEST_F(MediaPlayerTest, VolumeActsAtOnceWhilePlaying) {
  std::vector<uint8_t> pcm;
  const std::string wav = Wav("tone.wav", {2, 16, 44100}, 1.5, &pcm);
  TMediaPlayer player;
  player.SetURL(Utf8ToWide(wav));
  ASSERT_TRUE(WaitPlayedBytes(8192));
  player.settings().SetVolume(0);
  ASSERT_TRUE(PlayToEnd(player));
  const Frames heard = Audible(ReadFileBytes(played_), 4);
  const Frames all = Audible(pcm, 4);
  ASSERT_FALSE(heard.empty());
  ASSERT_LT(heard.size(), all.size());
  EXPECT_TRUE(Frames(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(heard.size())) == heard);
}

TEST_F(MediaPlayerTest, FilesThatCannotBePlayedRaiseAndLeaveNothingLoaded) {
  std::vector<uint8_t> pcm;
  const std::string wav = Wav("tone.wav", {2, 16, 44100}, 0.2, &pcm);
  WriteFileBytes(P("notes.txt"), {'h', 'i'});
  WriteFileBytes(P("garbage.wav"), std::vector<uint8_t>(4000, 0x5a));
  struct Case {
    std::string path, message;
  } cases[] = {
      {P("notes.txt"), "This type of file cannot be played."},
      {P("missing.wav"), "The file is missing or is not audio that can be played."},
      {P("garbage.wav"), "The file is missing or is not audio that can be played."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TMediaPlayer player;
    player.SetURL(Utf8ToWide(wav));
    try {
      player.SetURL(Utf8ToWide(c.path));
      ADD_FAILURE() << "no error";
    } catch (const EAuException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(player.playState(), wmppsUndefined);
    EXPECT_FALSE(player.Output().IsBusy());
    player.controls().play();
    EXPECT_EQ(player.playState(), wmppsUndefined);
  }
}

// Without SDL2 the preview reports the missing library as an error of the player, shown by
// the window's error handler, and the player is stopped.
TEST_F(MediaPlayerTest, MissingAudioLibraryIsReported) {
  if (sdl::SDL2Loaded.load()) GTEST_SKIP() << "SDL2 was loaded earlier in this process";
  setenv("ZELVO_DISABLE_LIBS", "libSDL2-2.0.so.0", 1);
  std::vector<uint8_t> pcm;
  const std::string wav = Wav("tone.wav", {2, 16, 44100}, 0.2, &pcm);
  TMediaPlayer player;
  player.SetURL(Utf8ToWide(wav));
  ASSERT_TRUE(PlayToEnd(player));
  unsetenv("ZELVO_DISABLE_LIBS");
  EXPECT_EQ(player.playState(), wmppsStopped);
  EXPECT_EQ(errors_, std::vector<std::string>{"libSDL2-2.0.so.0 library could not be loaded."});
  EXPECT_FALSE(FileExists(played_));
}

}  // namespace
