/*
 * Keeps the ID3v1 fields under lowercase ids, with genre held as a small number that starts as
 * OtherGenre. GenreNames fixes the list order, so a name's position in it is its genre number.
 * FindGenre maps a name to that number, ignoring case. GenreId accepts a genre stored as a number,
 * as decimal text or as a name, and falls back to OtherGenre for anything out of range.
 */
#include "Id3v1Tags.h"

#include "TextTrim.h"

namespace zelvo {

const std::array<const char*, TId3v1Tags::GenreCount>& TId3v1Tags::GenreNames() {
  // Built once on the first call, as a function-local static, and then returned by reference to
  // every caller.
  static const std::array<const char*, GenreCount> names = {
      "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
      "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
      "Alternative", "Ska", "Death metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
      "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
      "Gospel", "Noise", "Alt. Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental pop",
      "Instrumental rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
      "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
      "Jungle", "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
      "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
      "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
      "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
      "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
      "Chamber music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",
      "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic soul", "Freestyle", "Duet", "Punk Rock",
      "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore",
      "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
      "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
      "Thrash Metal", "Anime", "JPop", "Synthpop"};
  return names;
}

TId3v1Tags::TId3v1Tags() {
  // Every field except genre starts as a default TTagValue, which the getters treat by its kind.
  RegisterId("artist", TTagValue());
  RegisterId("album", TTagValue());
  RegisterId("genre", uint8_t{OtherGenre});
  RegisterId("year", TTagValue());
  RegisterId("track", TTagValue());
  RegisterId("title", TTagValue());
  RegisterId("comment", TTagValue());
}

std::string TId3v1Tags::Artist() const {
  // Wide text is converted like every other text field, so an artist copied from a wide
  // set is not lost; a number is no artist.
  return GetValue("artist").IsText() ? GetAsString("artist") : std::string();
}

namespace {

// The list position of a genre name (trimmed, letter case ignored); -1 when not listed.
int FindGenre(const std::string& text) {
  const std::string name = TrimControls(text);
  const auto& names = TId3v1Tags::GenreNames();
  // Linear search over the list, in which the first match wins.
  for (int i = 0; i < TId3v1Tags::GenreCount; ++i)
    if (EqualsIgnoringAsciiCase(name, names[static_cast<size_t>(i)])) return i;
  return -1;
}

}  // namespace

TId3v1TagsGenreId TId3v1Tags::GenreId() const {
  const TTagValue value = GetValue("genre");
  int64_t id = -1;
  if (value.IsInteger()) {
    id = value.IntegerValue();
  } else if (value.IsText()) {
    // A genre copied from a set that keeps it as text: its number, or its name.
    const std::string text = GetAsString("genre");
    // Decimal text takes priority over a name: "17" gives 17 directly, while "Rock" is not decimal
    // and is looked up, also giving 17, its list position. Text that is neither gives -1.
    id = ParseDecimal(text).value_or(FindGenre(text));
  }
  // Any id outside 0 to GenreCount-1, including -1 for an unknown name or a value that is neither
  // number nor text, becomes OtherGenre.
  return id >= 0 && id < GenreCount ? static_cast<TId3v1TagsGenreId>(id) : OtherGenre;
}

void TId3v1Tags::SetGenre(const std::string& Value) {
  const int id = FindGenre(Value);
  // A name not in the list leaves the stored genre as it was.
  if (id >= 0) SetGenreId(static_cast<TId3v1TagsGenreId>(id));
}

}  // namespace zelvo
