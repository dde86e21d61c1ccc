#pragma once
// What the MP3 and WMA formats share: their readers over the Windows Media stand-in, set up
// as conversions and the preview read, and the stand-in as a library they need.
#include "Au_WinMedia.h"
#include "FormatDescriptor.h"

namespace zelvo {

// Decoded at the source's own width, as mono or stereo.
template <class TReader>
std::unique_ptr<TAuTaggedFileIn> NewWindowsMediaReader() {
  auto in = NewWholeFileReader<TReader>();
  in->SetHighPrecision(false);
  in->SetOutputChannels(TChannelsNumber::cnMonoOrStereo);
  return in;
}

// libwmvcore.so, loaded from beside the program.
TLibraryNeed WindowsMediaLibraryNeed();

}  // namespace zelvo
