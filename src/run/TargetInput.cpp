/*
 * Routes a source to a target directly, or through Downmix when the target is capped at two
 * channels.
 */
#include "TargetInput.h"

namespace zelvo {

TAuInput* InputForTarget(const TFormatDescriptor& Format, TAuInput& Reader, TStereoDownmix& Downmix) {
  if (Format.MaxTargetChannels != 2 || Reader.Channels() <= 2) return &Reader;
  Downmix.SetSource(&Reader);
  return &Downmix;
}

}  // namespace zelvo
