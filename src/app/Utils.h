#pragma once
#include <string>
#include <vector>

namespace zelvo {

// Appends to List the full paths of the files in Folder whose names match Mask, in the
// order the file system lists them, hidden ones included. With Recurse, each subfolder that
// matches the mask is searched the same way where it is met (depth first). "*.*" and "*"
// match every name, with or without a point. A trailing "/" of Folder is dropped once, so
// "/" is searched as "/" + name. Links to folders are not followed (a link back up would
// never end); links to files are listed as files. A folder that cannot be read adds nothing.
void FindFiles(const std::string& Folder, const std::string& Mask, bool Recurse,
               std::vector<std::string>& List);

}  // namespace zelvo
