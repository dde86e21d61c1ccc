#pragma once
#include "Box.h"
#include "Track.h"

namespace zelvo::mp4 {

// Adds the samples of a movie fragment (moof: traf boxes of tfhd and trun) to the tracks the
// fragment names by id.
void ReadFragment(TSource& Source, const TBox& Moof, const TTracksById& Tracks);

}  // namespace zelvo::mp4
