#pragma once
// Track and disc numbers in the form each tag format takes: "N/M" in one field (ID3v2's
// TRCK and TPOS, ASF's WM/PartOfSet), N with a separate total (Vorbis comments'
// TRACKTOTAL, DISCTOTAL), or N alone (ASF's WM/TrackNumber, RIFF INFO), whichever form the
// source had them in.
#include <taglib/tpropertymap.h>

#include <string>
#include <vector>

namespace zelvo::tagtransfer {

enum class TNumberForm {
  nfSlashed,        // "3/11" in the number's own field
  nfSeparateTotal,  // "3" and a total field "11"
  nfNumberOnly,     // "3"; a total has nowhere to go
};

// Rewrites TRACKNUMBER/TRACKTOTAL (and DISCNUMBER/DISCTOTAL) of Map into the forms given.
// A total that has nowhere to go is removed and its key added to Dropped.
void ApplyNumberForms(TagLib::PropertyMap& Map, TNumberForm Track, TNumberForm Disc,
                      std::vector<std::string>& Dropped);

}  // namespace zelvo::tagtransfer
