#pragma once
// Every target's name chosen before the run starts, in the order of the sources, so the names
// never depend on which conversion finishes first (-j 1 and -j 4 name alike), and --dry-run
// can show them without converting.
#include <string>
#include <vector>

#include "ConversionRun.h"

namespace zelvo::cli {

struct TPlannedTarget {
  std::string Target;  // the name the target gets (or, when skipped, the name that is taken)
  bool Skipped = false;
};

// The run's rules (folder, naming rule, extension; an existing or already chosen name renamed
// "name (1).ext", skipped or overwritten as the settings say; a source never overwritten),
// applied to the entries in order.
std::vector<TPlannedTarget> PlanTargets(const std::vector<TRunEntry>& Entries, const TRunSettings& Settings);

// One line per entry: "SOURCE -> TARGET", or "SOURCE: skipped, TARGET exists".
std::vector<std::string> DryRunLines(const std::vector<TRunEntry>& Entries, const std::vector<TPlannedTarget>& Plan);

}  // namespace zelvo::cli
