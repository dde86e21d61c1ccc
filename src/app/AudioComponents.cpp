#include "AudioComponents.h"

namespace zelvo {

TAudioComponents::TAudioComponents() = default;

// Outputs stop a running worker in their own destructors (Shutdown), while the inputs they
// read from are still whole: members are destroyed in reverse order, so outputs are
// declared after inputs.
TAudioComponents::~TAudioComponents() = default;

}  // namespace zelvo
