#pragma once
#include <string>
#include <vector>

namespace zelvo {

// Appends to List the full paths of the files in Folder whose names match Mask, hidden ones
// included, in natural name order (NaturalNameLess). With Recurse, folder by folder: the
// folder's own files first, then each subfolder that matches the mask, in the same order,
// searched the same way (depth first). "*.*" and "*"
// match every name, with or without a point. A trailing "/" of Folder is dropped once, so
// "/" is searched as "/" + name. Links to folders are not followed (a link back up would
// never end); links to files are listed as files. A folder that cannot be read adds nothing.
// Name order as people count: runs of digits compare as numbers ("track 2" before "track 10").
bool NaturalNameLess(const std::string& a, const std::string& b);

void FindFiles(const std::string& Folder, const std::string& Mask, bool Recurse,
               std::vector<std::string>& List);

}  // namespace zelvo
