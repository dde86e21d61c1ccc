/*
 * Registers the APEv2 item keys, each with an empty value, so the base set accepts them. Year
 * reads its key as wide text and converts it to the ANSI code page.
 */
#include "APEv2Tags.h"

#include "AnsiCodePage.h"

namespace zelvo {

TAPEv2Tags::TAPEv2Tags() {
  for (const char* key :
       {"Artist", "Composer", "Album", "Debut album", "Publisher", "Conductor", "Copyright", "ISBN", "ISRC", "EAN/UPC",
        "LC", "Catalog", "Language", "Genre", "Year", "Record Date", "Record Location", "File", "Related", "Abstract",
        "Bibliography", "Track", "Title", "Subtitle", "Comment"})
    RegisterId(key, TTagValue());
}

std::string TAPEv2Tags::Year() const { return WideToAnsi(GetAsWideString("Year")); }

}  // namespace zelvo
