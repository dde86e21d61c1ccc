/*
 * A function-local static: one lock for the process, built on first use.
 */
#include "LibLoad.h"

namespace zelvo {

std::recursive_mutex& LibLoadCS() {
  static std::recursive_mutex cs;
  return cs;
}

}  // namespace zelvo
