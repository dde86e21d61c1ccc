// Tags under a single-byte ANSI code page (CP1251): ANSI texts are that page's bytes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Au_Tags.h"
#include "TagTestSupport.h"

namespace zelvo {
namespace {

using namespace zelvo::test;

// The comma expression lets setenv run during static initialisation, before main and so before any
// test, with CP1251 chosen for this whole test program.
const bool kCp1251Page = (setenv("ZELVO_ANSI_CODEPAGE", "CP1251", 1), true);

const std::string kPrivetCp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет"

TEST(Cp1251, IsChosenAndSingleByte) {
  EXPECT_EQ(AnsiCodePageName(), "CP1251");
  EXPECT_TRUE(AnsiCodePageIsSingleByte());
}

struct ConversionCase {
  const char* name;
  std::u16string wide;
  std::string ansi;
};

class Cp1251Conversion : public ::testing::TestWithParam<ConversionCase> {};

// Characters the page lacks become '?', one per character. A surrogate pair is one character and
// gives one '?', and a lone surrogate gives one as well.
TEST_P(Cp1251Conversion, WideToAnsiReplacesWhatThePageLacks) {
  EXPECT_EQ(WideToAnsi(GetParam().wide), GetParam().ansi);
}

// The generator uses each case's name, so failures read like ".../Cyrillic".
INSTANTIATE_TEST_SUITE_P(Cases, Cp1251Conversion,
                         ::testing::Values(ConversionCase{"Cyrillic", u"Привет", kPrivetCp1251},
                                           ConversionCase{"Ascii", u"abc", "abc"},
                                           ConversionCase{"MissingCharacter", u"a日b", "a?b"},
                                           ConversionCase{"SurrogatePairIsOneCharacter", u"a\U0001F600b", "a?b"},
                                           ConversionCase{"LoneSurrogate", std::u16string(1, char16_t{0xD800}), "?"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Cp1251, AnsiToWideReadsThePage) {
  EXPECT_EQ(AnsiToWide(kPrivetCp1251), u"Привет");
  EXPECT_EQ(AnsiToWide("\x98"), u"\uFFFD");  // the one byte CP1251 leaves undefined
  // On a single-byte page every byte is a character boundary, so a limit of 4 over the six bytes
  // returns exactly 4.
  EXPECT_EQ(AnsiPrefixLength(kPrivetCp1251, 4), 4u);
}

TEST(Cp1251, Id3v1FieldsHoldThePageBytes) {
  TempDir dir("cp1251");
  const std::string path = dir.Path("f.mp3");
  WriteFileBytes(path, Pattern(10));
  TId3v1Tags tags;
  tags.SetValue("title", u"Привет");
  // The narrow setter takes page bytes as they are: thirty 0xC6 bytes fill the 30-byte artist
  // field exactly.
  tags.SetArtist(std::string(30, '\xC6'));  // 30 letters fit in 30 bytes
  {
    Fd fd(path, O_RDWR);
    ASSERT_TRUE(tags.WriteToFile(fd.get(), false));
  }
  const Bytes all = ReadFileBytes(path);
  // The block starts after the 10 pattern bytes, so the title field starts at 10 + 3 = 13, and the
  // artist field at 10 + 33 = 43, running to 73.
  EXPECT_EQ(std::string(all.begin() + 13, all.begin() + 19), kPrivetCp1251);
  EXPECT_EQ(std::string(all.begin() + 43, all.begin() + 73), std::string(30, '\xC6'));
  Fd fd(path, O_RDONLY);
  TId3v1Tags back;
  ASSERT_TRUE(back.ReadFromFile(fd.get()));
  EXPECT_EQ(back.Title(), kPrivetCp1251);
  EXPECT_EQ(back.GetAsWideString("title"), u"Привет");
}

TEST(Cp1251, Id3v2Latin1FramesCarryThePageBytes) {
  TempDir dir("cp1251v2");
  const std::string path = dir.Path("f.mp3");
  // Both modes are checked: without unicode the frame uses encoding 0 but carries the CP1251
  // bytes, and with it the frame uses encoding 3, UTF-8.
  for (const bool unicode : {false, true}) {
    // The file is rewritten on each pass so the second tag is not written over the first one's
    // result.
    WriteFileBytes(path, Pattern(10));
    TId3v2Tags tags;
    tags.SetTitle(u"Привет");
    {
      Fd fd(path, O_RDWR);
      ASSERT_TRUE(tags.WriteToFile(fd.get(), unicode));
    }
    const Bytes all = ReadFileBytes(path);
    const Bytes expected = unicode ? Frame34("TIT2", Concat({{3}, Text("Привет")}))
                                   : Frame34("TIT2", Concat({{0}, Text(kPrivetCp1251)}));
    // The first frame follows the 10-byte ID3v2 header.
    EXPECT_EQ(Bytes(all.begin() + 10, all.begin() + 10 + static_cast<long>(expected.size())), expected);
    Fd fd(path, O_RDONLY);
    TId3v2Tags back;
    ASSERT_TRUE(back.ReadFromFile(fd.get()));
    EXPECT_EQ(back.Title(), u"Привет");
  }
}

}  // namespace
}  // namespace zelvo
