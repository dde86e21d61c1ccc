#pragma once
#include <array>
#include <cstdint>

#include "AuTags.h"

namespace zelvo {

// A genre number of the ID3v1 genre list, 0..147.
using TId3v1TagsGenreId = uint8_t;

// The ID3v1 fields and the 128-byte block at the end of a file that holds them.
class TId3v1Tags : public TAuTags {
 public:
  static constexpr int GenreCount = 148;
  static constexpr TId3v1TagsGenreId OtherGenre = 12;
  static const std::array<const char*, GenreCount>& GenreNames();

  TId3v1Tags();
  std::string ClassName() const override { return "TId3v1Tags"; }
  std::unique_ptr<TAuTags> Create() const override { return std::make_unique<TId3v1Tags>(); }

  std::string Title() const { return GetAsString("title"); }
  void SetTitle(const std::string& Value) { SetValue("title", Value); }
  // Only a text reads back (wide text converted to ANSI); a number reads as an empty text.
  std::string Artist() const;
  void SetArtist(const std::string& Value) { SetValue("artist", Value); }
  std::string Album() const { return GetAsString("album"); }
  void SetAlbum(const std::string& Value) { SetValue("album", Value); }
  uint16_t Year() const { return static_cast<uint16_t>(GetAsInteger("year")); }
  void SetYear(uint16_t Value) { SetValue("year", Value); }
  std::string Comment() const { return GetAsString("comment"); }
  void SetComment(const std::string& Value) { SetValue("comment", Value); }
  uint8_t Track() const { return static_cast<uint8_t>(GetAsInteger("track")); }
  void SetTrack(uint8_t Value) { SetValue("track", Value); }
  // The stored number; a text holding a number or a listed name gives that genre; anything
  // else (no value, a number outside the list) reads as 12 ("Other").
  TId3v1TagsGenreId GenreId() const;
  void SetGenreId(TId3v1TagsGenreId Value) { SetValue("genre", Value); }
  // The name of GenreId; setting looks the trimmed name up without regard to letter case
  // and stores its number, and leaves the genre as it is for a name not in the list.
  std::string Genre() const { return GenreNames()[GenreId()]; }
  void SetGenre(const std::string& Value);

  // The block is the last 128 bytes of the file, starting with "TAG".
  static bool Presents(int Handle);
  bool ReadFromFile(int Handle) override;
  // Appends a block at the end of the file (Unicode is ignored).
  bool WriteToFile(int Handle, bool Unicode) const override;
};

}  // namespace zelvo
