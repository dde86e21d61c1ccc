#pragma once
// A PCM stage between a multichannel source and a target that takes at most two channels:
// the standard stereo downmix (ITU-R BS.775: centre and surrounds at -3 dB into their side,
// a back centre at -6 dB into both, LFE left out), scaled so that no input can clip.
#include <array>
#include <cstdint>
#include <vector>

#include "AuInput.h"

namespace zelvo {

class TStereoDownmix : public TAuInput {
 public:
  explicit TStereoDownmix(TComponent* AOwner = nullptr);
  ~TStereoDownmix() override;

  // The source, in the program's (WAV) channel order; set while no run is active.
  void SetSource(TAuInput* Source) { FSource = Source; }
  TAuInput* Source() const { return FSource; }

  uint32_t BitsPerSample() override;
  uint32_t Channels() override { return 2; }
  uint32_t SampleRate() override;
  uint32_t TotalTime() override;
  int64_t TotalSamples() override;

  // The gains of source channel Channel (of Channels) into the left and right outputs.
  static std::array<double, 2> Gains(uint32_t Channels, uint32_t Channel);

 protected:
  void InitInput() override;
  void FlushInput() override;
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override;

 private:
  void MixFrames(const uint8_t* In, size_t Frames, uint8_t* Out) const;

  TAuInput* FSource = nullptr;
  uint32_t FChannels = 0;  // of the source, for this run
  uint32_t FBytes = 0;     // bytes per sample
  std::vector<double> FLeft, FRight;  // gains per source channel
  std::vector<uint8_t> FCarry;        // source bytes short of a whole frame, and more
  std::vector<uint8_t> FOut;
};

}  // namespace zelvo
