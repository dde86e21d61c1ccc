#pragma once
// The sources of a live stream played one after another as one input of a fixed shape
// (16-bit stereo at 44.1 kHz): each source is read by the program's reader for its type and
// brought to that shape, so the stream's one codec format serves them all.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ConverterComponents.h"

namespace zelvo::cli {

// What is playing, for the display.
struct TNowPlaying {
  uint64_t Started = 0;  // counts the sources started; 0 before the first
  size_t Index = 0;      // in the list
  std::string Path;
  double Seconds = 0;    // read of it so far
  double Length = 0;     // its length, 0 when unknown
  uint64_t FramesRead = 0;  // of every source together
};

class TPlaylistInput final : public TAuInput {
 public:
  static constexpr uint32_t kRate = 44100;
  static constexpr uint32_t kChannels = 2;

  // Sources: files to play in order; Loop starts again at the end. Skipped is told (on the
  // output's worker) of a source that cannot be played, with the reason; FirstTags of the
  // tags of the first source played, before the stream's header is made.
  TPlaylistInput(std::vector<std::string> Sources, bool Loop,
                 std::function<void(const std::string& Path, const std::string& Reason)> Skipped,
                 std::function<void(const TCommonTags& Tags)> FirstTags);
  ~TPlaylistInput() override;

  uint32_t BitsPerSample() override { return 16; }
  uint32_t Channels() override { return kChannels; }
  uint32_t SampleRate() override { return kRate; }
  TNowPlaying NowPlaying() const;

 protected:
  void InitInput() override;
  void FlushInput() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;

 private:
  // Opens the next playable source from FNext on; false at the end of the list.
  bool OpenNext();
  void CloseCurrent();
  // Reads a block of the current source as stereo float frames; false at its end.
  bool ReadSourceBlock();

  std::vector<std::string> FSources;
  bool FLoop;
  std::function<void(const std::string&, const std::string&)> FSkipped;
  std::function<void(const TCommonTags&)> FFirstTags;
  TConverterComponents FComponents;
  TAuTaggedFileIn* FCurrent = nullptr;
  size_t FNext = 0;
  bool FFirstTold = false;
  uint32_t FSourceRate = 0, FSourceChannels = 0, FSourceBits = 0;
  std::vector<uint8_t> FRaw;
  std::vector<float> FFrames;  // stereo source frames not yet resampled
  double FPhase = 0;           // position of the next output frame in FFrames
  bool FSourceEnded = false;
  std::vector<int16_t> FOut;
  mutable std::mutex FStateCS;
  TNowPlaying FState;
  uint64_t FSourceFrames = 0;
};

}  // namespace zelvo::cli
