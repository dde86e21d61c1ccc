#pragma once
// Loudness gains in the form each target takes. Opus players read R128_TRACK_GAIN and
// R128_ALBUM_GAIN (whole 1/256 dB steps towards -23 LUFS) and are told to ignore ReplayGain
// comments; every other format keeps REPLAYGAIN_*_GAIN in dB towards ReplayGain's 89 dB,
// which sits 5 dB above the Opus reference.
#include <taglib/tpropertymap.h>

#include <string>
#include <vector>

namespace zelvo::tagtransfer {

// Into an Opus target: REPLAYGAIN_{TRACK,ALBUM}_GAIN become R128_{TRACK,ALBUM}_GAIN where
// the target has none; the ReplayGain keys are removed, and the peaks and the reference
// loudness (which Opus has no place for) added to Dropped.
void ApplyOpusGains(TagLib::PropertyMap& Map, std::vector<std::string>& Dropped);

// Into any other target: R128_{TRACK,ALBUM}_GAIN become REPLAYGAIN_{TRACK,ALBUM}_GAIN
// ("-6.20 dB") where the map has none, and are removed.
void ApplyReplayGains(TagLib::PropertyMap& Map);

}  // namespace zelvo::tagtransfer
