// Tags under a multibyte ANSI code page other than UTF-8 (GBK): fixed-width fields are cut
// at character boundaries, and texts outside Latin-1 are written to ID3v2 as UTF-8.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Au_Tags.h"
#include "TagTestSupport.h"

namespace zelvo {
namespace {

using namespace zelvo::test;

// As in the other tag tests, setenv runs during static initialisation, so GBK is the page for this
// whole program.
const bool kGbkPage = (setenv("ZELVO_ANSI_CODEPAGE", "GBK", 1), true);

const std::string kZhongwenGbk = "\xD6\xD0\xCE\xC4";  // "中文"

TEST(Gbk, IsChosenAndMultibyte) {
  EXPECT_EQ(AnsiCodePageName(), "GBK");
  EXPECT_FALSE(AnsiCodePageIsSingleByte());
  EXPECT_EQ(WideToAnsi(u"中文"), kZhongwenGbk);
  EXPECT_EQ(AnsiToWide(kZhongwenGbk), u"中文");
  // 0xD6 is a lead byte with no trailing byte after it, so the cut character decodes as U+FFFD.
  EXPECT_EQ(AnsiToWide("a\xD6"), u"a\uFFFD");  // ends inside a character
}

struct PrefixCase {
  std::string text;
  size_t max, length;
};

class GbkPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(GbkPrefix, StopsAtACharacterBoundary) {
  EXPECT_EQ(AnsiPrefixLength(GetParam().text, GetParam().max), GetParam().length);
}

// The text is 'a' plus four bytes for two characters, 5 in all. A limit of 2 gives 1, because a
// second byte would split 中. Limits 3 and 4 give 3, because 4 would split 文. A limit of 9 gives
// the whole 5.
INSTANTIATE_TEST_SUITE_P(Cases, GbkPrefix,
                         ::testing::Values(PrefixCase{"a" + kZhongwenGbk, 2, 1}, PrefixCase{"a" + kZhongwenGbk, 3, 3},
                                           PrefixCase{"a" + kZhongwenGbk, 4, 3}, PrefixCase{"a" + kZhongwenGbk, 9, 5},
                                           PrefixCase{"ab", 1, 1}),
                         [](const auto& info) {
                           // The cases carry no name, so the text size and limit form a unique one
                           // such as "Text5Max2".
                           return "Text" + std::to_string(info.param.text.size()) + "Max" + std::to_string(info.param.max);
                         });

TEST(Gbk, Id3v1FieldIsCutBeforeAHalfCharacter) {
  TempDir dir("gbk");
  const std::string path = dir.Path("f.mp3");
  WriteFileBytes(path, {});
  TId3v1Tags tags;
  std::string title = "a";
  // 1 + 15 × 2 = 31 bytes. Of the 30-byte field, 29 bytes hold 'a' and 14 characters. The 30th
  // byte would be the lead byte of the 15th character, so it stays zero.
  for (int i = 0; i < 15; ++i) title += "\xD6\xD0";  // 31 bytes
  tags.SetTitle(title);
  {
    Fd fd(path, O_RDWR);
    ASSERT_TRUE(tags.WriteToFile(fd.get(), false));
  }
  const Bytes all = ReadFileBytes(path);
  // The file was empty, so the block is the whole file and the title field spans bytes 3 to 33.
  EXPECT_EQ(std::string(all.begin() + 3, all.begin() + 33), title.substr(0, 29) + std::string(1, '\0'));
}

TEST(Gbk, Id3v2PlainTextOutsideLatin1IsWrittenAsUtf8) {
  TempDir dir("gbkv2");
  const std::string path = dir.Path("f.mp3");
  WriteFileBytes(path, {});
  TId3v2Tags tags;
  tags.SetTitle(u"中文");
  tags.SetArtist(u"Café");
  {
    Fd fd(path, O_RDWR);
    ASSERT_TRUE(tags.WriteToFile(fd.get(), false));
  }
  const Bytes all = ReadFileBytes(path);
  // "Café" fits Latin-1, so TPE1 uses encoding 0 with é as the single byte 0xE9. 中文 does not, so
  // TIT2 uses encoding 3, UTF-8. The frames are expected in this order.
  const Bytes expected = Concat({Frame34("TPE1", Bytes{0, 'C', 'a', 'f', 0xE9}), Frame34("TIT2", Concat({{3}, Text("中文")}))});
  EXPECT_EQ(Bytes(all.begin() + 10, all.begin() + 10 + static_cast<long>(expected.size())), expected);
  Fd fd(path, O_RDONLY);
  TId3v2Tags back;
  ASSERT_TRUE(back.ReadFromFile(fd.get()));
  EXPECT_EQ(back.Title(), u"中文");
  EXPECT_EQ(back.Artist(), u"Café");
}

}  // namespace
}  // namespace zelvo
