// The bounded copy of an ID3v2 tag, read back by TagLib: every layout the walk has to follow
// (versions 2 to 4, unsynchronisation of the whole tag or of one frame, an extended header, a
// data length indicator, sizes that are plain numbers where they should be synchsafe) gives a
// copy whose long title is a prefix of the original title, still longer than the text cap,
// with the frames around it unchanged.
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>

#include <cstring>
#include <string>

#include "BoundedId3v2.h"

namespace zelvo {
namespace {

std::string Synchsafe(uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F), static_cast<char>((v >> 7) & 0x7F),
          static_cast<char>(v & 0x7F)};
}
std::string Plain(uint32_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}
// A zero after every 0xFF.
std::string Unsynchronised(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    out += c;
    if (static_cast<unsigned char>(c) == 0xFF) out += '\0';
  }
  return out;
}

enum class TLayout { v22, v23, v23Unsync, v24, v24PlainSizes, v24FrameUnsync };

// Frame Id with Data in the layout's frame form.
std::string Frame(TLayout Layout, const std::string& Id, const std::string& Data, bool Huge) {
  switch (Layout) {
    case TLayout::v22: return Id.substr(0, 3) + Plain(static_cast<uint32_t>(Data.size()), 3) + Data;
    case TLayout::v23:
    case TLayout::v23Unsync: return Id + Plain(static_cast<uint32_t>(Data.size()), 4) + std::string(2, '\0') + Data;
    case TLayout::v24: return Id + Synchsafe(static_cast<uint32_t>(Data.size())) + std::string(2, '\0') + Data;
    case TLayout::v24PlainSizes: return Id + Plain(static_cast<uint32_t>(Data.size()), 4) + std::string(2, '\0') + Data;
    case TLayout::v24FrameUnsync:
      if (!Huge) return Id + Synchsafe(static_cast<uint32_t>(Data.size())) + std::string(2, '\0') + Data;
      {
        // Unsynchronised, with the data length indicator in front.
        const std::string stored = Synchsafe(static_cast<uint32_t>(Data.size())) + Unsynchronised(Data);
        return Id + Synchsafe(static_cast<uint32_t>(stored.size())) + std::string("\0\x03", 2) + stored;
      }
  }
  return {};
}

std::string Tag(TLayout Layout, const std::string& Title) {
  const bool v22 = Layout == TLayout::v22;
  const bool utf8 = Layout == TLayout::v24;
  std::string frames;
  frames += Frame(Layout, v22 ? "TT2" : "TIT2", std::string(1, utf8 ? '\3' : '\0') + Title, true);
  frames += Frame(Layout, v22 ? "TP1" : "TPE1", std::string("\0Someone", 8), false);
  const std::string picture = v22 ? std::string("\0JPG\3\0", 6) + "picture" : std::string("\0image/jpeg\0\3\0", 14) + "picture";
  frames += Frame(Layout, v22 ? "PIC" : "APIC", picture, false);
  frames += std::string(64, '\0');  // padding
  int version = 3, flags = 0;
  if (v22) version = 2;
  if (Layout == TLayout::v23Unsync) {
    frames = Unsynchronised(frames);
    flags = 0x80;
  }
  if (Layout == TLayout::v24 || Layout == TLayout::v24PlainSizes || Layout == TLayout::v24FrameUnsync) version = 4;
  if (Layout == TLayout::v24) {
    frames = Synchsafe(6) + std::string("\x01\0", 2) + frames;  // an extended header, no flags set
    flags = 0x40;
  }
  return std::string("ID3", 3) + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
         Synchsafe(static_cast<uint32_t>(frames.size())) + frames;
}

struct TRead {
  TagLib::String Title, Artist;
  unsigned Pictures = 0;
};

TRead ReadWithTagLib(const std::string& Bytes) {
  TagLib::ByteVectorStream stream(TagLib::ByteVector(Bytes.data(), static_cast<unsigned>(Bytes.size())));
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  TRead r;
  if (TagLib::ID3v2::Tag* tag = file.ID3v2Tag()) {
    r.Title = tag->title();
    r.Artist = tag->artist();
    r.Pictures = tag->frameList("APIC").size();  // version 2's PIC is read as APIC
  }
  return r;
}

TEST(BoundedId3v2, TheCopyOfEveryLayoutReadsAsAPrefixOfTheTag) {
  // Latin-1 "tÿ..." (0xFF bytes for unsynchronisation to act on), or UTF-8 "té..." (a cut
  // may fall inside a character). 300 KiB, above the frame limit.
  std::string latin1, utf8;
  for (int i = 0; i < 150 * 1024; ++i) latin1 += i % 2 == 0 ? "t" : "\xFF";
  for (int i = 0; i < 100 * 1024; ++i) utf8 += "t\xC3\xA9";
  const struct {
    TLayout Layout;
    const char* Name;
  } cases[] = {{TLayout::v22, "2.2"},           {TLayout::v23, "2.3"},
               {TLayout::v23Unsync, "2.3, unsynchronised"}, {TLayout::v24, "2.4, extended header"},
               {TLayout::v24PlainSizes, "2.4, plain sizes"}, {TLayout::v24FrameUnsync, "2.4, frame unsynchronised"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool isUtf8 = c.Layout == TLayout::v24;
    const std::string tag = Tag(c.Layout, isUtf8 ? utf8 : latin1);
    const std::string file = tag + std::string(4, '\xAA');  // the audio after it
    const TReadAt read = [&](uint64_t Offset, void* Buffer, size_t Bytes) -> size_t {
      if (Offset >= file.size()) return 0;
      const size_t n = std::min<size_t>(Bytes, file.size() - Offset);
      std::memcpy(Buffer, file.data() + Offset, n);
      return n;
    };
    const TBoundedId3v2 bounded = ReadBoundedId3v2(read, 0, file.size(), true);
    EXPECT_EQ(bounded.TagSize, tag.size());
    ASSERT_TRUE(bounded.Bounded);
    EXPECT_TRUE(bounded.TextsCut);
    EXPECT_LT(bounded.Copy.size(), kId3v2TextFrameLimit + 1024);

    const TRead whole = ReadWithTagLib(file);
    const TRead copy = ReadWithTagLib(bounded.Copy);
    ASSERT_GT(whole.Title.size(), 100u * 1024) << "the referee reads the original";
    EXPECT_GT(copy.Title.size(), 32768u);
    EXPECT_TRUE(whole.Title.startsWith(copy.Title)) << copy.Title.substr(copy.Title.size() - 8).to8Bit(true);
    EXPECT_EQ(copy.Artist, "Someone");
    EXPECT_EQ(copy.Pictures, 1u);
  }
}

// A tag within bounds is not copied: it is read as it is.
TEST(BoundedId3v2, ATagWithinBoundsIsLeftAsItIs) {
  const std::string file = Tag(TLayout::v23, std::string(60 * 1024, 't')) + std::string(4, '\xAA');
  const TReadAt read = [&](uint64_t Offset, void* Buffer, size_t Bytes) -> size_t {
    const size_t n = Offset < file.size() ? std::min<size_t>(Bytes, file.size() - Offset) : 0;
    std::memcpy(Buffer, file.data() + Offset, n);
    return n;
  };
  const TBoundedId3v2 bounded = ReadBoundedId3v2(read, 0, file.size(), true);
  EXPECT_EQ(bounded.TagSize, file.size() - 4);
  EXPECT_FALSE(bounded.Bounded);
  EXPECT_TRUE(bounded.Copy.empty());
}

}  // namespace
}  // namespace zelvo
