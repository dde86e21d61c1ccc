/*
 * Formats a bitrate range as text and returns the first library need whose Check reports a
 * problem; a need without a Check counts as loaded.
 */
#include "FormatDescriptor.h"

namespace zelvo {

std::string TBitRateRange::Text() const {
  return std::to_string(MinKbps) + "\u2013" + std::to_string(MaxKbps) + " kbit/s";
}

std::string LibraryProblem(const std::vector<TLibraryNeed>& Needs) {
  for (const TLibraryNeed& need : Needs)
    if (std::string problem = need.Check ? need.Check() : std::string(); !problem.empty()) return problem;
  return {};
}

}  // namespace zelvo
