#pragma once
// One set of the components a conversion uses: a reader per source format and a writer per
// target format, made by the registered formats with their fixed settings and reused file
// after file. The window owns one set; the command line owns one per parallel conversion.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Au_AAC.h"
#include "Au_FLAC.h"
#include "Au_LAME.h"
#include "Au_Vorbis.h"
#include "Au_Wave.h"
#include "Au_WinMedia.h"
#include "Au_smpeg.h"
#include "FormatRegistry.h"
#include "StereoDownmix.h"

namespace zelvo {

struct TConverterComponents {
  TConverterComponents();
  ~TConverterComponents();
  TConverterComponents(const TConverterComponents&) = delete;
  TConverterComponents& operator=(const TConverterComponents&) = delete;

  // The input for a source (the format SourceFormatFor chooses); nullptr for a type without one.
  TAuTaggedFileIn* InputFor(const std::string& Path);
  // The input of a source format; nullptr for a format without a reader.
  TAuTaggedFileIn* InputFor(const TFormatDescriptor& Format);
  // The output of a target format; nullptr for a format without a writer.
  TAuFileOut* OutputFor(const TFormatDescriptor& Format);
  // Every output of the set, in the order of the format list.
  const std::vector<TAuFileOut*>& Outputs() const { return FOutputList; }

 private:
  template <class T>
  T& Named(const std::string& Name);

  // Inputs first: members are destroyed in reverse order, so every output (whose
  // destructor stops a running worker) goes while the inputs it reads from are whole.
  std::vector<std::pair<const TFormatDescriptor*, std::unique_ptr<TAuTaggedFileIn>>> FInputs;

 public:
  // Between a multichannel source and a target of at most two channels; declared between
  // the inputs and the outputs, so it outlives every running output and the inputs it.
  TStereoDownmix Downmix1;

 private:
  std::vector<std::pair<const TFormatDescriptor*, std::unique_ptr<TAuFileOut>>> FOutputs;
  std::vector<TAuFileOut*> FOutputList;

 public:
  // The components by the names the window knows them by.
  TMP3In& MP3In1;
  TWaveIn& WaveIn1;
  TWMIn& WMIn1;
  TVorbisIn& VorbisIn1;
  TFLACIn& FLACIn1;
  TMP4In& MP4In1;
  TAACIn& AACIn1;

  TMP3Out& MP3Out1;
  TWaveOut& WaveOut1;
  TVorbisOut& VorbisOut1;
  TFLACOut& FLACOut1;
  TWMAOut& WMAOut1;
};

}  // namespace zelvo
