#pragma once
// What a target reads: the source's reader itself, or for a target that takes at most two
// channels (MP3, WMA) a multichannel source mixed down to stereo first.
#include "FormatDescriptor.h"
#include "StereoDownmix.h"

namespace zelvo {

// Reader, or Downmix reading from Reader when Format's targets take fewer channels than
// Reader has.
TAuInput* InputForTarget(const TFormatDescriptor& Format, TAuInput& Reader, TStereoDownmix& Downmix);

}  // namespace zelvo
