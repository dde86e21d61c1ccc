/*
 * The constructor hands RegisterId each of the twelve lower-case keys that the TVorbisTags
 * accessors use, every one with a default-constructed TTagValue.
 */
#include "VorbisTags.h"

namespace zelvo {

TVorbisTags::TVorbisTags() {
  for (const char* key : {"album", "artist", "date", "genre", "title", "tracknumber", "discnumber",
                          "replaygain_reference_loudness", "replaygain_track_gain", "replaygain_track_peak",
                          "replaygain_album_gain", "replaygain_album_peak"})
    RegisterId(key, TTagValue());
}

}  // namespace zelvo
