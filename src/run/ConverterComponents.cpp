#include "ConverterComponents.h"

#include "OutputNaming.h"

namespace zelvo {

TConverterComponents::TConverterComponents() {
  MP3In1.SetName("MP3In1");
  WaveIn1.SetName("WaveIn1");
  WMIn1.SetName("WMIn1");
  VorbisIn1.SetName("VorbisIn1");
  FLACIn1.SetName("FLACIn1");
  MP4In1.SetName("MP4In1");
  AACIn1.SetName("AACIn1");
  MP3Out1.SetName("MP3Out1");
  WaveOut1.SetName("WaveOut1");
  VorbisOut1.SetName("VorbisOut1");
  FLACOut1.SetName("FLACOut1");
  WMAOut1.SetName("WMAOut1");

  for (TAuStreamedInput* in : {static_cast<TAuStreamedInput*>(&MP3In1),
                               static_cast<TAuStreamedInput*>(&WaveIn1),
                               static_cast<TAuStreamedInput*>(&WMIn1),
                               static_cast<TAuStreamedInput*>(&VorbisIn1),
                               static_cast<TAuStreamedInput*>(&FLACIn1),
                               static_cast<TAuStreamedInput*>(&MP4In1),
                               static_cast<TAuStreamedInput*>(&AACIn1)}) {
    in->SetLoop(false);
    in->SetStartSample(0);
    in->SetEndSample(-1);
  }
  for (TWMIn* in : {static_cast<TWMIn*>(&MP3In1), &WMIn1}) {
    in->SetHighPrecision(false);
    in->SetOutputChannels(TChannelsNumber::cnMonoOrStereo);
  }
  FLACIn1.SetCheckMD5Signature(false);

  MP3Out1.SetEnableVBR(0);
  MP3Out1.SetVBRQuality(TMP3Quality::mp3ql0);
  MP3Out1.SetAverageBitrate(TMP3BitRate::mbrAuto);
  MP3Out1.SetMaximumBitrate(TMP3BitRate::mbrAuto);
  MP3Out1.SetEnableBitReservoir(false);
  MP3Out1.SetStrictISO(false);
  MP3Out1.SetShareMode(0);

  WaveOut1.SetWavType(TWavType::wtPCM);
  WaveOut1.SetBlockSize(512);
  WaveOut1.SetCreateNonMsHeaders(true);
  WaveOut1.SetFileMode(TFileOutputMode::foRewrite);
  WaveOut1.SetShareMode(0);

  VorbisOut1.SetCompression(0.2f);
  VorbisOut1.SetDesiredNominalBitrate(TVorbisBitRate::brAutoSelect);
  VorbisOut1.SetDesiredMaximumBitrate(TVorbisBitRate::brAutoSelect);
  VorbisOut1.SetMinimumBitrate(TVorbisBitRate::brAutoSelect);
  VorbisOut1.SetFileMode(TFileOutputMode::foRewrite);
  VorbisOut1.SetSerial(0);
  VorbisOut1.SetShareMode(0);

  FLACOut1.SetCompressionLevel(-1);
  FLACOut1.SetBlockSize(4608);
  FLACOut1.SetEnableMidSideStereo(true);
  FLACOut1.SetEnableLooseMidSideStereo(false);
  FLACOut1.SetBestModelSearch(false);
  FLACOut1.SetMaxLPCOrder(0);
  FLACOut1.SetMinResidualPartitionOrder(0);
  FLACOut1.SetMaxResidualPartitionOrder(0);
  FLACOut1.SetQLPCoeffPrecision(0);
  FLACOut1.SetQLPCoeffPrecisionSearch(false);
  FLACOut1.SetVerify(false);
  FLACOut1.SetShareMode(0);

  WMAOut1.SetShareMode(0);
  WMAOut1.SetDesiredBitrate(0);
  WMAOut1.SetLossless(false);
  WMAOut1.SetVBR(false);
  WMAOut1.SetVBRQuality(0);
}

TConverterComponents::~TConverterComponents() = default;

TAuTaggedFileIn* TConverterComponents::InputFor(const std::string& Path) {
  const std::string ext = LowerExtension(Path);
  if (ext == ".mp3") return &MP3In1;
  if (ext == ".wav") return &WaveIn1;
  if (ext == ".wma") return &WMIn1;
  if (ext == ".ogg") return &VorbisIn1;
  if (ext == ".flac") return &FLACIn1;
  // ".m4a" is the same container as ".mp4", for audio only.
  if (ext == ".mp4" || ext == ".m4a") return &MP4In1;
  if (ext == ".aac") return &AACIn1;
  return nullptr;
}

TAuFileOut* TConverterComponents::OutputFor(TTargetFormat Format) {
  switch (Format) {
    case TTargetFormat::tfMP3: return &MP3Out1;
    case TTargetFormat::tfWAV: return &WaveOut1;
    case TTargetFormat::tfOGG: return &VorbisOut1;
    case TTargetFormat::tfFLAC: return &FLACOut1;
    case TTargetFormat::tfWMA: return &WMAOut1;
  }
  return nullptr;
}

}  // namespace zelvo
