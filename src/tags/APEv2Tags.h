/*
 * Declares the APEv2 tag family, whose constructor registers its keys and whose named accessors
 * read and write them through the base set. Two macros generate the accessors: one for keys
 * handled as UTF-16 text and one for keys handled as ANSI text. Year is written out by hand.
 */
#pragma once
#include "AuTags.h"

namespace zelvo {

// The APEv2 item keys.
class TAPEv2Tags : public TAuTags {
 public:
  TAPEv2Tags();
  std::string ClassName() const override { return "TAPEv2Tags"; }
  std::unique_ptr<TAuTags> Create() const override { return std::make_unique<TAPEv2Tags>(); }

// Defines Name() reading Key as UTF-16 and SetName() storing a UTF-16 value; the key must be one
// the constructor registers, or reads stay empty and sets are dropped.
#define ZELVO_APE_WIDE(Name, Key)                                      \
  std::u16string Name() const { return GetAsWideString(Key); }          \
  void Set##Name(const std::u16string& Value) { SetValue(Key, Value); }
// The same pair of methods with ANSI strings, used for codes, dates and the track number.
#define ZELVO_APE_ANSI(Name, Key)                                      \
  std::string Name() const { return GetAsString(Key); }                 \
  void Set##Name(const std::string& Value) { SetValue(Key, Value); }
  ZELVO_APE_WIDE(Artist, "Artist")
  ZELVO_APE_WIDE(Composer, "Composer")
  ZELVO_APE_WIDE(Album, "Album")
  ZELVO_APE_WIDE(DebutAlbum, "Debut album")
  ZELVO_APE_WIDE(Publisher, "Publisher")
  ZELVO_APE_WIDE(Conductor, "Conductor")
  ZELVO_APE_WIDE(Copyright, "Copyright")
  ZELVO_APE_ANSI(ISBN, "ISBN")
  ZELVO_APE_ANSI(ISRC, "ISRC")
  ZELVO_APE_ANSI(BarCode, "EAN/UPC")
  ZELVO_APE_ANSI(LabelCode, "LC")
  ZELVO_APE_ANSI(Catalog, "Catalog")
  ZELVO_APE_WIDE(Language, "Language")
  ZELVO_APE_WIDE(Genre, "Genre")
  ZELVO_APE_ANSI(RecordDate, "Record Date")
  ZELVO_APE_WIDE(RecordLocation, "Record Location")
  ZELVO_APE_WIDE(File_, "File")
  ZELVO_APE_WIDE(Related, "Related")
  ZELVO_APE_WIDE(Abstract, "Abstract")
  ZELVO_APE_WIDE(Bibliography, "Bibliography")
  ZELVO_APE_ANSI(Track, "Track")
  ZELVO_APE_WIDE(Title, "Title")
  ZELVO_APE_WIDE(SubTitle, "Subtitle")
  ZELVO_APE_WIDE(Comment, "Comment")
#undef ZELVO_APE_WIDE
#undef ZELVO_APE_ANSI

  // Read as wide text and converted to the ANSI code page; stored as ANSI text.
  std::string Year() const;
  // Stored as ANSI text, matching Year's ANSI return, although the read goes through the wide
  // form.
  void SetYear(const std::string& Value) { SetValue("Year", Value); }
};

}  // namespace zelvo
