#pragma once
#include "ConverterComponents.h"

namespace zelvo {

// The audio components the window owns: one of each input and output the conversion run
// uses, created with the window with their fixed settings and reused file after file.
// Inputs are destroyed after the outputs that read from them.
struct TAudioComponents : TConverterComponents {};

}  // namespace zelvo
