/*
 * Registers the six common fields, with Title, Album, Artist and Genre starting as wide text and
 * Year and Track as narrow text.
 */
#include "CommonTags.h"

namespace zelvo {

TCommonTags::TCommonTags() {
  RegisterId("Title", std::u16string());
  RegisterId("Album", std::u16string());
  RegisterId("Artist", std::u16string());
  RegisterId("Genre", std::u16string());
  RegisterId("Year", std::string());
  RegisterId("Track", std::string());
}

}  // namespace zelvo
