#pragma once
#include <string>

#include "Box.h"

namespace zelvo::mp4 {

// The texts of the iTunes item list the library hands out, in UTF-8 ("" when absent).
struct TMetadata {
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Date;
  std::string Genre;
  std::string Track;  // the track number alone
};

// Reads the items of an ilst box into Metadata; items it does not hand out are not read.
void ReadItemList(TSource& Source, const TBox& ItemList, TMetadata& Metadata);

}  // namespace zelvo::mp4
