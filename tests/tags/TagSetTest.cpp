// Tag sets: keys, values, comparison, typed reads, copying between families.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "TaggedEndpoints.h"

namespace zelvo {
namespace {

// The tests read texts as UTF-8 whatever the machine's locale.
const bool kUtf8Page = (setenv("ZELVO_ANSI_CODEPAGE", "UTF-8", 1), true);

struct SetValueCase {
  const char* name;
  TTagValue first;  // stored before (empty: nothing stored)
  TTagValue second;
  // Tells whether the second value differs from the first by value rather than by kind, which
  // decides the kind left stored and whether the set reports a change.
  bool changes;
};

class SetValueTest : public ::testing::TestWithParam<SetValueCase> {};

TEST_P(SetValueTest, StoresOnlyWhatDiffersByValue) {
  const SetValueCase& c = GetParam();
  TVorbisTags tags;
  if (!c.first.IsEmpty()) tags.SetValue("album", c.first);
  // Read after the optional first write, so it is true only when the case starts from a fresh set.
  const bool emptyBefore = tags.Empty();
  tags.SetValue("album", c.second);
  const TTagValue stored = tags.GetValue("album");
  // When the two values are equal by value, the first stored kind stays: "2011" followed by int32
  // 2011 leaves AnsiText. Only a real difference replaces it with the second kind.
  EXPECT_EQ(stored.Kind(), (c.changes ? c.second : c.first).Kind());
  // A set that was empty stays empty only if the write changed nothing. Writing "" or u"" over
  // nothing makes it non-empty, so an empty text counts as a value.
  EXPECT_EQ(tags.Empty(), emptyBefore && !c.changes);
  // Storing a non-empty first value is already a change, so an equal second write cannot reset
  // Changed. With nothing stored first, only a differing write sets it.
  EXPECT_EQ(tags.Changed(), c.changes || !c.first.IsEmpty());
}

// The cases show the comparison rules: letter case matters, ANSI and wide texts compare as
// characters, numbers compare across widths and against their decimal text, and neither
// non-numeric text nor "" equals the number 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetValueTest,
    ::testing::Values(SetValueCase{"EmptyOverEmpty", TTagValue(), TTagValue(), false},
                      SetValueCase{"EmptyAnsiTextOverEmpty", TTagValue(), TTagValue(""), true},
                      SetValueCase{"EmptyWideTextOverEmpty", TTagValue(), TTagValue(u""), true},
                      SetValueCase{"EmptyOverText", TTagValue("x"), TTagValue(), true},
                      SetValueCase{"SameAnsiText", TTagValue("x"), TTagValue("x"), false},
                      SetValueCase{"OtherLetterCase", TTagValue("x"), TTagValue("X"), true},
                      SetValueCase{"AnsiAndWideSameText", TTagValue("Äb"), TTagValue(u"Äb"), false},
                      SetValueCase{"NumberAndItsDecimalText", TTagValue("2011"), TTagValue(int32_t{2011}), false},
                      SetValueCase{"WideDecimalAndNumber", TTagValue(u"7"), TTagValue(uint8_t{7}), false},
                      SetValueCase{"NumbersOfOtherWidths", TTagValue(uint8_t{12}), TTagValue(int32_t{12}), false},
                      SetValueCase{"DifferentNumbers", TTagValue(uint16_t{12}), TTagValue(uint16_t{13}), true},
                      SetValueCase{"NumberAndNonNumericText", TTagValue("abc"), TTagValue(int32_t{0}), true},
                      SetValueCase{"NumberAndZeroText", TTagValue(int32_t{0}), TTagValue(""), true}),
    [](const auto& info) { return std::string(info.param.name); });

// A fresh Vorbis set has no values and no change, and an unregistered key reads back as an empty
// value.
TEST(TagSet, NewSetIsEmptyAndUnchanged) {
  TVorbisTags tags;
  EXPECT_TRUE(tags.Empty());
  EXPECT_FALSE(tags.Changed());
  tags.SetValue("no such key", "x");  // ignored, no error
  EXPECT_TRUE(tags.Empty());
  EXPECT_FALSE(tags.Changed());
  EXPECT_TRUE(tags.GetValue("no such key").IsEmpty());
}

TEST(TagSet, ClearEmptiesValuesKeepsKeysAndCountsAsChange) {
  TCommonTags tags;
  EXPECT_EQ(tags.GetValue("Title").Kind(), TTagValueKind::WideText);  // starts as an empty text
  tags.SetTitle(u"Song");
  // Clear empties even Title, which starts as an empty wide text, yet all six keys remain and
  // Changed is set.
  tags.Clear();
  EXPECT_TRUE(tags.Empty());
  EXPECT_TRUE(tags.Changed());
  EXPECT_EQ(tags.IdCount(), 6);
  EXPECT_TRUE(tags.GetValue("Title").IsEmpty());
  EXPECT_TRUE(tags.GetValue("Year").IsEmpty());
}

struct TypedReadCase {
  const char* name;
  TTagValue value;
  int64_t asInteger;
  std::string asString;
  std::u16string asWide;
};

class TypedReadTest : public ::testing::TestWithParam<TypedReadCase> {};

TEST_P(TypedReadTest, ConvertsByStoredKind) {
  const TypedReadCase& c = GetParam();
  TVorbisTags tags;
  tags.SetValue("date", c.value);
  // Keys are matched ignoring letter case, so "date", "DATE" and "Date" name one entry.
  EXPECT_EQ(tags.GetAsInteger("DATE"), c.asInteger);
  EXPECT_EQ(tags.GetAsString("Date"), c.asString);
  EXPECT_EQ(tags.GetAsWideString("date"), c.asWide);
}

// GetAsInteger accepts only whole decimal text: "2011-05" and a value beyond int64 read as 0, and
// wide "-17" reads as -17. The string reads render either text kind, and any number, as UTF-8 or
// UTF-16.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedReadTest,
    ::testing::Values(TypedReadCase{"Empty", TTagValue(), 0, "", u""},
                      TypedReadCase{"UInt8", TTagValue(uint8_t{200}), 200, "200", u"200"},
                      TypedReadCase{"Int32Negative", TTagValue(int32_t{-5}), -5, "-5", u"-5"},
                      TypedReadCase{"UInt32Large", TTagValue(uint32_t{4000000000u}), 4000000000, "4000000000", u"4000000000"},
                      TypedReadCase{"DecimalText", TTagValue("2011"), 2011, "2011", u"2011"},
                      TypedReadCase{"TextNotANumber", TTagValue("2011-05"), 0, "2011-05", u"2011-05"},
                      TypedReadCase{"TooLargeForANumber", TTagValue("99999999999999999999"), 0,
                                    "99999999999999999999", u"99999999999999999999"},
                      TypedReadCase{"WideCyrillic", TTagValue(u"Привет"), 0, "Привет", u"Привет"},
                      TypedReadCase{"AnsiLatin", TTagValue("Café"), 0, "Café", u"Café"},
                      TypedReadCase{"WideDecimal", TTagValue(u"-17"), -17, "-17", u"-17"}),
    [](const auto& info) { return std::string(info.param.name); });

// A huge text is kept to 64 KiB, cut at a character boundary, and the set says it was cut;
// a copy says so too, and Clear forgets it.
TEST(TagSet, TextsBeyondTheLimitAreShortenedAtACharacterBoundary) {
  struct Case {
    const char* name;
    TTagValue value;
    size_t kept;  // bytes or UTF-16 units
  };
  const std::string ascii(100000, 'a');
  // 65535 ASCII bytes plus a two-byte character put that character at bytes 65535 and 65536,
  // across the 65536-byte limit, so the whole character is dropped and 65535 bytes stay.
  std::string utf8(65535, 'a');
  utf8 += "\xD0\x96tail";  // a two-byte character across the limit
  // For UTF-16 the limit is 32768 units; the pair sits at units 32767 and 32768, so it is dropped
  // whole and no lone high surrogate is kept.
  std::u16string wide(32767, u'w');
  wide += u"\U0001F600rest";  // a surrogate pair across the limit
  const Case cases[] = {
      {"ascii", TTagValue(ascii), 65536},
      {"utf8_character_across_the_limit", TTagValue(utf8), 65535},
      {"surrogate_pair_across_the_limit", TTagValue(wide), 32767},
      {"at_the_limit", TTagValue(std::string(65536, 'b')), 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCommonTags tags;
    tags.SetValue("Title", c.value);
    const TTagValue stored = tags.GetValue("Title");
    // Measures in the unit of the stored kind, matching kept: bytes for ANSI text, UTF-16 units
    // for wide text.
    const size_t size = stored.Kind() == TTagValueKind::WideText ? stored.WideText().size() : stored.AnsiText().size();
    EXPECT_EQ(size, c.kept);
    // A text of exactly 65536 bytes fits, so that is the only case not reported as shortened.
    const bool cut = std::string(c.name) != "at_the_limit";
    EXPECT_EQ(tags.Shortened(), cut);
    // The Shortened flag goes along with Assign, even into another family.
    TId3v2Tags copy;
    copy.Assign(tags);
    EXPECT_EQ(copy.Shortened(), cut);
    tags.Clear();
    EXPECT_FALSE(tags.Shortened());
  }
}

// Comment is not one of TCommonTags' six keys, so the typed reads fall back to 0 and empty strings
// instead of raising an error.
TEST(TagSet, UnregisteredKeyReadsAsZeroAndEmpty) {
  TCommonTags tags;
  EXPECT_EQ(tags.GetAsInteger("Comment"), 0);
  EXPECT_EQ(tags.GetAsString("Comment"), "");
  EXPECT_EQ(tags.GetAsWideString("Comment"), u"");
}

// Ids(i) and GetId(i) index the keys in case-insensitive sorted order, and an index below zero or
// at IdCount yields an empty string.
TEST(TagSet, KeysEnumerateInSortedOrderIgnoringCase) {
  TVorbisTags tags;
  const std::vector<std::string> expected = {
      "album", "artist", "date", "discnumber", "genre", "replaygain_album_gain", "replaygain_album_peak",
      "replaygain_reference_loudness", "replaygain_track_gain", "replaygain_track_peak", "title", "tracknumber"};
  ASSERT_EQ(tags.IdCount(), static_cast<int>(expected.size()));
  for (int i = 0; i < tags.IdCount(); ++i) EXPECT_EQ(tags.Ids(i), expected[static_cast<size_t>(i)]);
  EXPECT_EQ(tags.GetId(-1), "");
  EXPECT_EQ(tags.GetId(tags.IdCount()), "");

  TCommonTags common;
  std::vector<std::string> ids;
  for (int i = 0; i < common.IdCount(); ++i) ids.push_back(common.GetId(i));
  // The common keys are capitalized but still sort alphabetically.
  EXPECT_EQ(ids, (std::vector<std::string>{"Album", "Artist", "Genre", "Title", "Track", "Year"}));
}

TEST(TagSet, FamiliesRegisterTheirKeys) {
  EXPECT_EQ(TCommonTags().IdCount(), 6);
  EXPECT_EQ(TId3v1Tags().IdCount(), 7);
  EXPECT_EQ(TId3v2Tags().IdCount(), 24);
  EXPECT_EQ(TAPEv2Tags().IdCount(), 25);
  EXPECT_EQ(TVorbisTags().IdCount(), 12);
  TId3v2Tags v2;
  // Create is expected to build a new set of the same class as the object it is called on, with
  // that class's keys registered.
  auto fresh = v2.Create();
  EXPECT_EQ(fresh->ClassName(), "TId3v2Tags");
  EXPECT_EQ(fresh->IdCount(), 24);
}

TEST(Id3v1Tags, GenreByNumberAndByName) {
  TId3v1Tags tags;
  // A fresh ID3v1 set holds genre 12, named "Other", stored as UInt8.
  EXPECT_EQ(tags.GenreId(), 12);
  EXPECT_EQ(tags.Genre(), "Other");
  EXPECT_EQ(tags.GetValue("genre").Kind(), TTagValueKind::UInt8);

  // Names match after spaces are trimmed and case is ignored; an unknown name such as "Unknown"
  // leaves the genre at its previous 17.
  tags.SetGenre(" rock ");
  EXPECT_EQ(tags.GenreId(), 17);
  tags.SetGenre("Unknown");
  EXPECT_EQ(tags.GenreId(), 17);
  // Genre() returns the table's spelling, not the text that was passed in.
  tags.SetGenre("r&B");
  EXPECT_EQ(tags.Genre(), "R&B");
  tags.SetGenre("SYNTHPOP");
  EXPECT_EQ(tags.GenreId(), 147);

  // Numbers the table does not name, such as 200 and -1, read back as genre 12.
  tags.SetValue("genre", uint8_t{200});
  EXPECT_EQ(tags.GenreId(), 12);
  tags.SetValue("genre", int32_t{-1});
  EXPECT_EQ(tags.GenreId(), 12);
  // Decimal text is taken as a genre number, so "80" reads as Folk.
  tags.SetValue("genre", "80");
  EXPECT_EQ(tags.Genre(), "Folk");

  // GenreNames is indexed by genre number.
  const auto& names = TId3v1Tags::GenreNames();
  EXPECT_STREQ(names[0], "Blues");
  EXPECT_STREQ(names[40], "Alt. Rock");
  EXPECT_STREQ(names[136], "Christian Gangsta Rap");
  EXPECT_STREQ(names[147], "Synthpop");
}

TEST(Id3v1Tags, GenreTextCopiedFromAnotherFamilyIsLookedUp) {
  // A common set holds the genre as a name; copied into the numeric ID3v1 genre it must not
  // turn into genre 0 ("Blues").
  TCommonTags common;
  common.SetGenre(u"Jazz");
  TId3v1Tags v1;
  v1.Assign(common);
  // Assign looks the name up in the genre table, which gives 8 for Jazz.
  EXPECT_EQ(v1.GenreId(), 8);
  common.SetGenre(u"Not a genre");
  v1.Assign(common);
  // An unknown name gives 12 rather than keeping the 8 from the previous copy, and Clear also sets
  // the genre to 12 rather than 0.
  EXPECT_EQ(v1.GenreId(), 12);
  v1.Clear();
  EXPECT_EQ(v1.GenreId(), 12);
}

TEST(Id3v1Tags, TypedPropertiesUseTheirKeys) {
  TId3v1Tags tags;
  tags.SetTitle("T");
  tags.SetAlbum("Al");
  tags.SetYear(1999);
  tags.SetTrack(7);
  tags.SetComment("C");
  // The typed setters store Year as UInt16 and Track as UInt8.
  EXPECT_EQ(tags.GetValue("year").Kind(), TTagValueKind::UInt16);
  EXPECT_EQ(tags.GetValue("track").Kind(), TTagValueKind::UInt8);
  EXPECT_EQ(tags.GetAsString("TITLE"), "T");
  EXPECT_EQ(tags.Year(), 1999);
  EXPECT_EQ(tags.Track(), 7);

  // Artist: texts of both kinds read back; a number is no artist.
  tags.SetValue("artist", u"Кино");
  EXPECT_EQ(tags.Artist(), "Кино");
  tags.SetValue("artist", int32_t{5});
  EXPECT_EQ(tags.Artist(), "");
}

TEST(Id3v2Tags, PropertiesFollowTheKeyTable) {
  TId3v2Tags tags;
  // A fresh ID3v2 set is New, so Key maps fields to four-character frame ids.
  EXPECT_TRUE(tags.New());
  EXPECT_STREQ(tags.Key(TId3v2Tags::TId3v2Field::Title), "TIT2");
  tags.SetTitle(u"New");
  tags.SetTrack("3/9");
  EXPECT_EQ(tags.GetAsWideString("TIT2"), u"New");
  EXPECT_EQ(tags.GetValue("TRCK").Kind(), TTagValueKind::AnsiText);

  // After SetNew(false) the same properties use three-character ids: Title reads TT2, which is
  // empty, while the value under TIT2 stays.
  tags.SetNew(false);
  EXPECT_STREQ(tags.Key(TId3v2Tags::TId3v2Field::Title), "TT2");
  EXPECT_EQ(tags.Title(), u"");
  tags.SetTitle(u"Old");
  EXPECT_EQ(tags.GetAsWideString("TT2"), u"Old");
  EXPECT_EQ(tags.GetAsWideString("TIT2"), u"New");

  const char* expectedNew[] = {"TALB", "TPE1", "TCON", "TIT2", "TRCK", "TYER",
                               "COMM", "TCOM", "TENC", "TCOP", "TLAN", "WXXX"};
  const char* expectedOld[] = {"TAL", "TP1", "TCO", "TT2", "TRK", "TYE", "COM", "TCM", "TEN", "TCR", "TLA", "WXX"};
  // FieldId is static and gives either id table by field index; the expected arrays follow field
  // order.
  for (int f = 0; f < TId3v2Tags::FieldCount; ++f) {
    EXPECT_STREQ(TId3v2Tags::FieldId(static_cast<TId3v2Tags::TId3v2Field>(f), true), expectedNew[f]);
    EXPECT_STREQ(TId3v2Tags::FieldId(static_cast<TId3v2Tags::TId3v2Field>(f), false), expectedOld[f]);
  }
}

TEST(APEv2Tags, YearReadsWideTextAsAnsi) {
  TAPEv2Tags tags;
  tags.SetValue("year", u"1999");
  EXPECT_EQ(tags.Year(), "1999");
  // SetBarCode writes the "EAN/UPC" key and SetFile_ writes the "File" key.
  tags.SetBarCode("123");
  EXPECT_EQ(tags.GetAsString("EAN/UPC"), "123");
  tags.SetFile_(u"f.ape");
  EXPECT_EQ(tags.GetAsWideString("File"), u"f.ape");
}

TEST(TagSetAssign, MatchesKeysAcrossFamiliesIgnoringCase) {
  TVorbisTags vorbis;
  vorbis.SetAlbum(u"Album");
  vorbis.SetArtist(u"Artist");
  vorbis.SetGenre(u"Genre");
  vorbis.SetTitle(u"Title");
  vorbis.SetDate(u"2001");
  vorbis.SetTrack(u"4");
  TCommonTags common;
  common.SetYear("1990");
  // Keys match across families ignoring case, so vorbis "album" fills "Album".
  common.Assign(vorbis);
  EXPECT_EQ(common.Album(), u"Album");
  EXPECT_EQ(common.Artist(), u"Artist");
  EXPECT_EQ(common.Genre(), u"Genre");
  EXPECT_EQ(common.Title(), u"Title");
  // "date" and "tracknumber" have no key here: Year and Track are cleared, not kept.
  EXPECT_TRUE(common.GetValue("Year").IsEmpty());
  EXPECT_TRUE(common.GetValue("Track").IsEmpty());
  // The matched album, artist, genre and title keep the set non-empty even though Year and Track
  // were cleared.
  EXPECT_FALSE(common.Empty());

  TCommonTags other;
  // AssignTo copies from this set into the target, the reverse direction of Assign.
  common.AssignTo(&other);
  EXPECT_EQ(other.Title(), u"Title");
  TVorbisTags back;
  // This uses the TPersistent* overload; Date stays empty because the common set has no "date" key
  // to copy.
  back.Assign(static_cast<const TPersistent*>(&other));
  EXPECT_EQ(back.Title(), u"Title");
  EXPECT_EQ(back.Date(), u"");
}

TEST(TagSetAssign, OntoItselfKeepsTheValues) {
  TCommonTags tags;
  tags.SetTitle(u"Keep");
  // Both self-copy paths are expected to keep the value, so neither may clear the target before
  // reading the source.
  tags.Assign(tags);
  EXPECT_EQ(tags.Title(), u"Keep");
  tags.AssignTo(&tags);
  EXPECT_EQ(tags.Title(), u"Keep");
}

// A TPersistent that is not a tag set; ClassName is overridden so the error text can name it.
class NotATagSet : public TPersistent {
 public:
  std::string ClassName() const override { return "TNotATagSet"; }
};

// The message names the source class first and the target second, in both directions, and a null
// source also throws.
TEST(TagSetAssign, OtherObjectsRaiseTheAssignmentError) {
  TCommonTags tags;
  NotATagSet other;
  try {
    tags.Assign(&other);
    FAIL() << "no error";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TNotATagSet to a TCommonTags.");
  }
  try {
    tags.AssignTo(&other);
    FAIL() << "no error";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TCommonTags to a TNotATagSet.");
  }
  EXPECT_THROW(tags.Assign(static_cast<const TPersistent*>(nullptr)), EAuException);
}

TEST(TagSet, FamiliesWithoutAFileLayoutOnlyCheckTheHandle) {
  // A pipe gives valid handles without a file, so only the handle checks of a family with no file
  // layout run.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  TVorbisTags tags;
  tags.SetTitle(u"kept?");
  // Presents looks only at the handle: -1 fails, and any open descriptor, even a pipe, passes.
  EXPECT_FALSE(TAuTags::Presents(-1));
  EXPECT_TRUE(TAuTags::Presents(pipeFds[0]));
  EXPECT_FALSE(tags.WriteToFile(-1, true));
  // Writing succeeds on a valid handle but puts no bytes into it.
  EXPECT_TRUE(tags.WriteToFile(pipeFds[1], true));
  // A failed read leaves the values in place, while a successful read on a valid handle clears the
  // set.
  EXPECT_FALSE(tags.ReadFromFile(-1));
  EXPECT_EQ(tags.Title(), u"kept?");
  EXPECT_TRUE(tags.ReadFromFile(pipeFds[0]));  // reads nothing, clears the set
  EXPECT_TRUE(tags.Empty());
  ::close(pipeFds[1]);
  // With the write end closed, read returns 0 at end of input instead of blocking, which shows
  // that WriteToFile wrote nothing.
  char byte;
  EXPECT_EQ(::read(pipeFds[0], &byte, 1), 0);  // nothing was written
  ::close(pipeFds[0]);
}

// Minimal concrete endpoints: only the tag sets are under test.
class TaggedReader : public TAuTaggedFileIn {
 public:
  // Calls this class's own CloseSource, which does nothing.
  ~TaggedReader() override { CloseSource(); }
  // Reports every seek as failed.
  bool SeekSample(int64_t&) override { return false; }

 protected:
  void OpenSource() override {}
  void CloseSource() override {}
  // Hands out no buffer and zero bytes.
  void ReadData(uint8_t*& Buffer, uint32_t& Bytes) override {
    Buffer = nullptr;
    Bytes = 0;
  }
};

class TaggedWriter : public TAuTaggedFileOut {
 public:
  // Shutdown runs in the destructor of this most-derived class.
  ~TaggedWriter() override { Shutdown(); }

 protected:
  void PrepareOutput() override {}
  // Reports that no chunk was processed.
  bool ProcessChunk(bool) override { return false; }
  void FinishOutput() override {}
};

TEST(TaggedEndpoints, ReaderOwnsItsSetsAcrossFiles) {
  TaggedReader reader;
  reader.CommonTags().SetTitle(u"One");
  reader.Id3v2Tags().SetArtist(u"A");
  // Changing the file name leaves the owned sets as they were, and sets never touched stay empty.
  reader.SetFileName("/nonexistent/next.wav");
  EXPECT_EQ(reader.CommonTags().Title(), u"One");
  EXPECT_EQ(reader.Id3v2Tags().Artist(), u"A");
  EXPECT_TRUE(reader.Id3v1Tags().Empty());
  EXPECT_TRUE(reader.APEv2Tags().Empty());
}

TEST(TaggedEndpoints, WriterCopiesAssignedSets) {
  TaggedWriter writer;
  TId3v1Tags source;
  source.SetTitle("Copied");
  // The writer keeps its own copy, so later changes to source do not reach it.
  writer.SetId3v1Tags(source);
  source.SetTitle("Changed later");
  EXPECT_EQ(writer.Id3v1Tags().Title(), "Copied");

  TCommonTags common;
  common.SetTitle(u"Заголовок");
  writer.SetId3v2Tags(common);  // nothing in common: keys differ, the owned set is cleared
  EXPECT_EQ(writer.Id3v2Tags().Title(), u"");
  TId3v2Tags v2;
  v2.SetTitle(u"Заголовок");
  // Within one family the keys match, so the title is copied.
  writer.SetId3v2Tags(v2);
  EXPECT_EQ(writer.Id3v2Tags().Title(), u"Заголовок");
}

}  // namespace
}  // namespace zelvo
