// The bounds check of FLAC and Ogg comments runs at every open of a source: a comment made
// large by a picture within bounds (a 10 MiB cover) is checked by its sizes, without reading
// the picture, and is read as it is. Where a text is out of bounds too, the copy still holds
// the picture whole (TagLib reads the view back).
#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <functional>
#include <memory>
#include <string>

#include "AuFileStream.h"
#include "TagSplices.h"
#include "TestSupport.h"

namespace zelvo {
namespace {

using testing::FreshTestDir;
using testing::Q;
using testing::Sh;

// A file stream that counts the bytes read through it.
class TCountingStream final : public TStream {
 public:
  explicit TCountingStream(const std::string& Path) : FFile(Path, fmOpenRead | fmShareDenyNone) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t got = FFile.Read(Buffer, Count);
    FBytesRead += static_cast<uint64_t>(got > 0 ? got : 0);
    ++FReads;
    return got;
  }
  int64_t Write(const void* Buffer, int64_t Count) override { return FFile.Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FFile.Seek(Offset, Origin); }
  int64_t Size() override { return FFile.Size(); }
  void SetSize(int64_t NewSize) override { FFile.SetSize(NewSize); }
  uint64_t BytesRead() const { return FBytesRead; }
  uint64_t Reads() const { return FReads; }

 private:
  TAuFileStream FFile;
  uint64_t FBytesRead = 0, FReads = 0;
};

constexpr unsigned kCoverBytes = 10 * 1024 * 1024;

// A 10 MiB cover (as METADATA_BLOCK_PICTURE) and a title of TitleBytes.
void Tag(TagLib::Ogg::XiphComment& Comment, unsigned TitleBytes) {
  Comment.setTitle(TagLib::String(std::string(TitleBytes, 't')));
  auto cover = std::make_unique<TagLib::FLAC::Picture>();
  cover->setType(TagLib::FLAC::Picture::FrontCover);
  cover->setMimeType("image/jpeg");
  cover->setData(TagLib::ByteVector(kCoverBytes, '\x55'));
  Comment.addPicture(cover.release());  // the comment owns it from here
}

struct TCase {
  const char* Name;
  const char* Codec;  // ffmpeg's encoder; the container by the name
  std::function<bool(const std::string& Path, unsigned TitleBytes)> Write;
  TSpliceFinder Find;
  std::function<void(TagLib::IOStream& View, unsigned& Pictures, unsigned& Cover, unsigned& Title)> ReadBack;
};

template <class TFile>
void Counts(TFile& File, TagLib::Ogg::XiphComment* Comment, unsigned& Pictures, unsigned& Cover, unsigned& Title) {
  ASSERT_TRUE(File.isValid());
  ASSERT_NE(Comment, nullptr);
  Pictures = Comment->pictureList().size();
  Cover = Pictures > 0 ? Comment->pictureList().front()->data().size() : 0;
  Title = Comment->title().to8Bit(true).size();
}

TEST(CommentBounds, APictureWithinBoundsIsNotReadByTheCheck) {
  const TCase cases[] = {
      {"cover.ogg", "libvorbis",
       [](const std::string& Path, unsigned TitleBytes) {
         TagLib::Ogg::Vorbis::File file(Path.c_str());
         Tag(*file.tag(), TitleBytes);
         return file.save();
       },
       OggCommentSplices,
       [](TagLib::IOStream& View, unsigned& P, unsigned& C, unsigned& T) {
         TagLib::Ogg::Vorbis::File file(&View);
         Counts(file, file.tag(), P, C, T);
       }},
      {"cover.flac", "flac",
       [](const std::string& Path, unsigned TitleBytes) {
         TagLib::FLAC::File file(Path.c_str());
         Tag(*file.xiphComment(true), TitleBytes);
         return file.save();
       },
       FlacCommentSplices,
       [](TagLib::IOStream& View, unsigned& P, unsigned& C, unsigned& T) {
         TagLib::FLAC::File file(&View, nullptr);
         Counts(file, file.xiphComment(), P, C, T);
       }},
  };
  const std::string dir = FreshTestDir();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir + "/" + c.Name;
    for (const unsigned title : {100u, 200u * 1024}) {
      SCOPED_TRACE("title of " + std::to_string(title) + " bytes");
      ASSERT_TRUE(Sh("ffmpeg -v error -nostdin -y -f lavfi -i sine=duration=0.3 -map_metadata -1 -c:a " +
                     std::string(c.Codec) + " " + Q(path)));
      ASSERT_TRUE(c.Write(path, title));
      TCountingStream file(path);
      TTagBounds bounds;
      std::vector<TSplice> splices = c.Find(file, bounds);
      if (title < kId3v2TextFrameLimit) {
        // Within bounds: the file is read as it is, and the check read far less than the cover.
        EXPECT_TRUE(splices.empty());
        EXPECT_LT(file.BytesRead(), kCoverBytes / 8) << "the cover was read (" << file.Reads() << " reads)";
        continue;
      }
      // The title is cut; the cover travels whole in the copy.
      ASSERT_FALSE(splices.empty());
      EXPECT_TRUE(bounds.TextsCut);
      EXPECT_TRUE(bounds.PicturesLeftOut.empty());
      TSplicedStream view(file, std::move(splices));
      TagLib::ByteVector bytes(static_cast<unsigned>(view.Size()), '\0');
      view.Seek(0, TSeekOrigin::soBeginning);
      ASSERT_EQ(view.Read(bytes.data(), view.Size()), view.Size());
      TagLib::ByteVectorStream viewStream(bytes);
      unsigned pictures = 0, cover = 0, cut = 0;
      c.ReadBack(viewStream, pictures, cover, cut);
      EXPECT_EQ(pictures, 1u);
      EXPECT_EQ(cover, kCoverBytes);
      EXPECT_GT(cut, 64u * 1024);
      EXPECT_LE(cut, kId3v2TextFrameLimit);
    }
  }
}

}  // namespace
}  // namespace zelvo
