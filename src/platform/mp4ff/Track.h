#pragma once
#include <cstdint>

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

}  // namespace zelvo::mp4
