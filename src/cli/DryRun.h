#pragma once
// --dry-run: what a run would do with each source, without converting anything.
#include <string>
#include <vector>

#include "ConversionRun.h"

namespace zelvo::cli {

// One line per entry, in order: "SOURCE -> TARGET", or "SOURCE: skipped, TARGET exists".
// Target names follow the run's rules (folder, naming rule, extension, an existing or
// already chosen name renamed "name (1).ext", skipped or overwritten as the settings say).
std::vector<std::string> DryRunLines(const std::vector<TRunEntry>& Entries, const TRunSettings& Settings);

}  // namespace zelvo::cli
