#pragma once
#include "AuTags.h"

namespace zelvo {

// ID3v2 text frames. Two key tables: the 4-character frame ids of versions 3 and 4 (FNew
// true, the default) and the 3-character ids of version 2; ReadFromFile picks the table
// from the version of the tag it read.
class TId3v2Tags : public TAuTags {
 public:
  TId3v2Tags();
  std::string ClassName() const override { return "TId3v2Tags"; }
  std::unique_ptr<TAuTags> Create() const override { return std::make_unique<TId3v2Tags>(); }

  bool New() const { return FNew; }
  void SetNew(bool Value) { FNew = Value; }

  // The frame id of a property for the current table.
  enum class TId3v2Field { Album, Artist, Genre, Title, Track, Year, Comment, Composer, Encoder, Copyright, Language, Link };
  static constexpr int FieldCount = 12;
  static const char* FieldId(TId3v2Field Field, bool NewIds);
  const char* Key(TId3v2Field Field) const { return FieldId(Field, FNew); }

#define ZELVO_ID3V2_WIDE(Name)                                                             \
  std::u16string Name() const { return GetAsWideString(Key(TId3v2Field::Name)); }           \
  void Set##Name(const std::u16string& Value) { SetValue(Key(TId3v2Field::Name), Value); }
#define ZELVO_ID3V2_ANSI(Name)                                                             \
  std::string Name() const { return GetAsString(Key(TId3v2Field::Name)); }                  \
  void Set##Name(const std::string& Value) { SetValue(Key(TId3v2Field::Name), Value); }
  ZELVO_ID3V2_WIDE(Album)
  ZELVO_ID3V2_WIDE(Artist)
  ZELVO_ID3V2_WIDE(Genre)
  ZELVO_ID3V2_WIDE(Title)
  ZELVO_ID3V2_ANSI(Track)
  ZELVO_ID3V2_ANSI(Year)
  ZELVO_ID3V2_WIDE(Comment)
  ZELVO_ID3V2_WIDE(Composer)
  ZELVO_ID3V2_WIDE(Encoder)
  ZELVO_ID3V2_WIDE(Copyright)
  ZELVO_ID3V2_WIDE(Language)
  ZELVO_ID3V2_WIDE(Link)
#undef ZELVO_ID3V2_WIDE
#undef ZELVO_ID3V2_ANSI

  // A valid ID3v2 header at the handle's current position (the position is kept).
  static bool Presents(int Handle);
  // Reads the tag at the handle's current position and leaves the handle after it.
  bool ReadFromFile(int Handle) override;
  // Inserts a version 4 tag in front of the file's contents; Unicode writes wide texts as
  // UTF-8. On failure the file keeps its original length and contents.
  bool WriteToFile(int Handle, bool Unicode) const override;

 private:
  bool FNew = true;
};

}  // namespace zelvo
