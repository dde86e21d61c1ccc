// Target names: the naming rules, the repairs that keep a tag-built name usable, and the
// pieces of a path the run takes apart.
#include <gtest/gtest.h>

#include <string>

#include "OutputNaming.h"

namespace zelvo {
namespace {

// One row per input: a label for the failure trace, the raw text, and the exact result
// SafeFileName must give.
struct SafeCase {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(SafeFileName, KeepsNamesCreatableInsideTheFolder) {
  // The rows expect each slash to become an underscore, leading points to be stripped, C0
  // controls, DEL and the two-byte UTF-8 control U+0085 to be dropped, and blanks at both ends to
  // be trimmed; backslashes, inner points and Cyrillic pass unchanged. Example: "../../etc/passwd"
  // becomes ".._.._etc_passwd" after the slashes, then loses its leading points to give
  // "_.._etc_passwd", and ".." leaves nothing.
  const SafeCase cases[] = {
      {"plain", "Artist - Title", "Artist - Title"},
      {"slash", "AC/DC - Back/In/Black", "AC_DC - Back_In_Black"},
      {"parent_segments", "../../etc/passwd", "_.._etc_passwd"},
      {"only_points", "..", ""},
      {"hidden", ".hidden name", "hidden name"},
      {"control_characters", "Tab\there\x01\x1f\x7f!", "Tabhere!"},
      {"c1_control", "a\xc2\x85" "b", "ab"},
      {"cyrillic_kept", "Кино - Группа крови", "Кино - Группа крови"},
      {"blank_ends", "  spaced  ", "spaced"},
      {"backslash_is_a_name_character", "AC\\DC", "AC\\DC"},
      {"inner_points_kept", "Mr. Jones", "Mr. Jones"},
  };
  for (const auto& c : cases) {
    // The row's name labels any failure, so a mismatch inside the loop names its case.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SafeFileName(c.text), c.expected);
  }
}

// A row holds the naming rule, the source path, the title text built from tags, the entry's index
// and the expected base name without an extension.
struct BaseCase {
  const char* name;
  TNamingRule rule;
  std::string source;
  std::string title;
  size_t index;
  std::string expected;
};

TEST(TargetBaseName, FollowsTheNamingRule) {
  // The rows expect nrOriginal to take the last path segment without its last extension, ignoring
  // points in folders. nrArtistTitle uses the sanitized title, and nrNumbered prefixes "[index] ".
  // A title of " - ", or one that sanitizes to nothing, falls back to the source's name; " - " at
  // index 2 gives "[2] untagged".
  const BaseCase cases[] = {
      {"original", TNamingRule::nrOriginal, "/music/song.wav", "A - T", 3, "song"},
      {"original_two_points", TNamingRule::nrOriginal, "/m/a.b.flac", "A - T", 0, "a.b"},
      {"original_no_extension", TNamingRule::nrOriginal, "/m/noext", "", 0, "noext"},
      {"original_point_in_folder", TNamingRule::nrOriginal, "/m.x/song", "", 0, "song"},
      {"artist_title", TNamingRule::nrArtistTitle, "/m/s.wav", "Artist - Title", 5, "Artist - Title"},
      // The title's point is part of the title, not an extension.
      {"title_with_point", TNamingRule::nrArtistTitle, "/m/s.wav", "Artist - Mr. Jones", 0, "Artist - Mr. Jones"},
      {"numbered_first", TNamingRule::nrNumbered, "/m/s.wav", "Artist - Title", 0, "[0] Artist - Title"},
      {"numbered_second", TNamingRule::nrNumbered, "/m/s.wav", "Artist - Title", 1, "[1] Artist - Title"},
      // Untagged files would all be " - "; they keep their own names instead.
      {"empty_title", TNamingRule::nrArtistTitle, "/m/untagged.wav", " - ", 0, "untagged"},
      {"empty_title_numbered", TNamingRule::nrNumbered, "/m/untagged.wav", " - ", 2, "[2] untagged"},
      {"nothing_usable_left", TNamingRule::nrArtistTitle, "/m/x.wav", "..", 0, "x"},
      {"escaping_title", TNamingRule::nrArtistTitle, "/m/x.wav", "../up - ../../out", 0, "_up - .._.._out"},
      {"artist_only", TNamingRule::nrArtistTitle, "/m/x.wav", "Artist - ", 0, "Artist -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TargetBaseName(c.rule, c.source, c.title, c.index), c.expected);
  }
}

TEST(TargetPath, JoinsCutsAndNumbers) {
  EXPECT_EQ(JoinTargetPath("/out", "song", ".mp3"), "/out/song.mp3");
  EXPECT_EQ(JoinTargetPath("/out/", "song", ".mp3"), "/out/song.mp3");
  EXPECT_EQ(JoinTargetPath("/", "song", ".mp3"), "/song.mp3");
  // A name too long for the file system is cut, never inside a character.
  std::string longTitle;
  // Each "ж" takes two bytes in UTF-8, so the name is 400 bytes, above the 255-byte limit.
  for (int i = 0; i < 200; ++i) longTitle += "ж";  // 400 bytes
  const std::string joined = JoinTargetPath("/o", longTitle, ".flac");
  // Dropping "/o/" leaves only the file name.
  const std::string name = joined.substr(3);
  EXPECT_LE(name.size() + 7, 255u);
  EXPECT_EQ(name.substr(name.size() - 5), ".flac");
  // An even stem length means the cut fell between two-byte characters.
  EXPECT_EQ((name.size() - 5) % 2, 0u);

  // " (n)" goes before the last extension of the last segment, so a point in "/o.d" is not an
  // extension and "a.b.wav" keeps "a.b" whole.
  EXPECT_EQ(NumberedVariant("/o/song.mp3", 1), "/o/song (1).mp3");
  EXPECT_EQ(NumberedVariant("/o.d/noext", 2), "/o.d/noext (2)");
  EXPECT_EQ(NumberedVariant("a.b.wav", 3), "a.b (3).wav");

  // A file at the root yields "/" and a bare name yields "."; LowerExtension gives "" both without
  // an extension and for a name that only starts with a point.
  EXPECT_EQ(FolderPart("/music/a.wav"), "/music");
  EXPECT_EQ(FolderPart("/a.wav"), "/");
  EXPECT_EQ(FolderPart("a.wav"), ".");
  EXPECT_EQ(LowerExtension("/m/Song.FLAC"), ".flac");
  EXPECT_EQ(LowerExtension("/m.d/noext"), "");
  EXPECT_EQ(LowerExtension("/m/.hidden"), "");
}

}  // namespace
}  // namespace zelvo
