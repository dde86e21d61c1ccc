#pragma once
// Temporary targets left over from a killed or crashed run: a run removes them from the
// folders it writes to before it writes there.
#include <string>

namespace zelvo {

// Removes the ".zelvo-*.part" folders (with the files in them) and files in Folder that
// belong to this user and whose lock no living process holds. Returns how many went.
int RemoveOrphanedParts(const std::string& Folder);

}  // namespace zelvo
