// ID3v1 text through the Windows Media stand-in under a single-byte code page (CP1251): the
// tag's bytes are read in the program's code page, as the tag library reads them, not as
// the ISO-8859-1 the demuxer assumes. The code page is chosen once per process, hence a
// binary of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Au_smpeg.h"
#include "WinMediaFixtures.h"

namespace zelvo::test {
namespace {

const bool kCp1251Page = (setenv("ZELVO_ANSI_CODEPAGE", "CP1251", 1), true);

// A 128-byte ID3v1 block with the given fields (bytes as they stand).
Bytes Id3v1Block(const std::string& title, const std::string& artist, const std::string& album) {
  Bytes block(128, 0);
  const auto put = [&block](size_t at, const std::string& text) {
    for (size_t i = 0; i < text.size() && i < 30; ++i) block[at + i] = static_cast<uint8_t>(text[i]);
  };
  put(0, "TAG");
  put(3, title);
  put(33, artist);
  put(63, album);
  put(93, "2001");
  block[127] = 17;  // Rock
  return block;
}

// Copies a fixture and appends an ID3v1 block to it.
std::string WithId3v1(const std::string& fixture, const std::string& name, const Bytes& block) {
  Bytes bytes = ReadFileBytes(Fixture(fixture));
  bytes.insert(bytes.end(), block.begin(), block.end());
  const std::string path = FixtureDir() + "/" + name;
  WriteFileBytes(path, bytes);
  return path;
}

TEST(Id3v1CodePage, CyrillicTextComesThroughInTheProgramsCodePage) {
  ASSERT_TRUE(kCp1251Page);
  // "Песня", "Иван Петров", "Альбом" in CP1251.
  const std::string path =
      WithId3v1("cbr.mp3", "cp1251-v1.mp3",
                Id3v1Block("\xCF\xE5\xF1\xED\xFF", "\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2",
                           "\xC0\xEB\xFC\xE1\xEE\xEC"));
  TMP3In in;
  in.SetFileName(path);
  EXPECT_EQ(in.Id3v2Tags().Title(), u"Песня");
  EXPECT_EQ(in.CommonTags().Artist(), u"Иван Петров");
  EXPECT_EQ(in.CommonTags().Album(), u"Альбом");
  EXPECT_EQ(in.CommonTags().Year(), "2001");
}

// Text from an ID3v2 tag is Unicode already and stays as it is, whatever the ID3v1 block
// at the end says.
TEST(Id3v1CodePage, AnId3v2TagsTextIsLeftAlone) {
  const std::string path = WithId3v1("id3v23.mp3", "v2-and-v1.mp3",
                                     Id3v1Block("\xC4\xF0\xF3\xE3\xE0\xFF", "", ""));  // "Другая"
  TMP3In in;
  in.SetFileName(path);
  EXPECT_EQ(in.Id3v2Tags().Title(), u"Песня");  // opens the file
  EXPECT_EQ(in.CommonTags().Title(), u"Песня");
  EXPECT_EQ(in.CommonTags().Artist(), u"Иван Петров");
}

}  // namespace
}  // namespace zelvo::test
