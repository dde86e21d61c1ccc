#pragma once
// One set of the components a conversion uses: an input per source type and an output per
// target format, created with their fixed settings and reused file after file. The window
// owns one set; the command line owns one per parallel conversion.
#include <string>

#include "Au_AAC.h"
#include "Au_FLAC.h"
#include "Au_LAME.h"
#include "Au_Vorbis.h"
#include "Au_Wave.h"
#include "Au_WinMedia.h"
#include "Au_smpeg.h"
#include "TargetFormat.h"

namespace zelvo {

struct TConverterComponents {
  TConverterComponents();
  ~TConverterComponents();
  TConverterComponents(const TConverterComponents&) = delete;
  TConverterComponents& operator=(const TConverterComponents&) = delete;

  // The input for a source by the extension of its path; nullptr for a type without one.
  TAuTaggedFileIn* InputFor(const std::string& Path);
  // The output of a target format; nullptr for a format without a writer.
  TAuFileOut* OutputFor(TTargetFormat Format);

  // Inputs first: members are destroyed in reverse order, so every output (whose
  // destructor stops a running worker) goes while the inputs it reads from are whole.
  TMP3In MP3In1;
  TWaveIn WaveIn1;
  TWMIn WMIn1;
  TVorbisIn VorbisIn1;
  TFLACIn FLACIn1;
  TMP4In MP4In1;
  TAACIn AACIn1;

  TMP3Out MP3Out1;
  TWaveOut WaveOut1;
  TVorbisOut VorbisOut1;
  TFLACOut FLACOut1;
  TWMAOut WMAOut1;
};

}  // namespace zelvo
