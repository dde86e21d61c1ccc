#pragma once
#include <string>

namespace zelvo {

// The title text a list entry shows for a file ("Artist - Title"): the first lead artist,
// or the band when there is none, " - ", and the title, as the file-list probe reads them.
// A file the probe cannot read gives " - ".
std::string EntryTitleText(const std::string& Path);

}  // namespace zelvo
