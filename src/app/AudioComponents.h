#pragma once
#include "Au_Wave.h"

namespace zelvo {

// The audio components the window owns: one of each, created with the window with their
// fixed settings and reused file after file. A format joins the window here: its member,
// its fixed settings in the constructor, and (for an output) its handlers in
// TForm1::WireOutputs.
struct TAudioComponents {
  TAudioComponents();
  ~TAudioComponents();
  TAudioComponents(const TAudioComponents&) = delete;
  TAudioComponents& operator=(const TAudioComponents&) = delete;

  // Inputs first: members are destroyed in reverse order, so every output (whose destructor
  // stops a running worker) goes while the inputs it reads from are still whole.
  TWaveIn WaveIn1;

  TWaveOut WaveOut1;
};

}  // namespace zelvo
