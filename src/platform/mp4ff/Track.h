#pragma once
#include <cstdint>
#include <unordered_map>

#include "Box.h"
#include "SampleDescription.h"
#include "SampleTable.h"

namespace zelvo::mp4 {

// One trak of the movie: its id (fragments name their track by it), its coding, its time
// scale and duration (mdhd) and its samples.
struct TTrack {
  uint32_t Id = 0;
  TSampleDescription Description;
  uint32_t Timescale = 0;
  uint64_t Duration = 0;
  TSampleTable Samples;
  // The movie's defaults for its fragments (trex), and the duration its fragments add.
  uint32_t FragmentSampleSize = 0;
  uint32_t FragmentSampleDuration = 0;
  uint64_t FragmentDuration = 0;
};

void ReadTrack(TSource& Source, const TBox& Trak, TTrack& Track);

// The tracks by id, for the boxes that name them so (trex, tfhd); the first of two with one id.
using TTracksById = std::unordered_map<uint32_t, TTrack*>;

}  // namespace zelvo::mp4
