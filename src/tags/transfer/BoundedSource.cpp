/*
 * Opens a source file for TagLib during the tag transfer. For MP3, WAV, FLAC, Ogg and MP4
 * extensions, OpenBoundedSource asks the matching splice function for a spliced layout. If it
 * returns any splices, the file is wrapped in a read-only TViewStream over a TSplicedStream, and
 * the TTagBounds report is copied into the result. Otherwise, or on any exception, TagLib's own
 * FileStream is opened read-only. OpenBoundedView derives the extension from the path and keeps
 * only a spliced view.
 */
#include "BoundedSource.h"

#include <taglib/tfilestream.h>

#include <exception>

#include "AuFileStream.h"
#include "SplicedStream.h"
#include "TagSplices.h"

namespace zelvo::tagtransfer {
namespace {

// TagLib's stream over a spliced view of the file; read-only, and a read error reads nothing
// (TagLib takes no exception from a stream).
class TViewStream : public TagLib::IOStream {
 public:
  // FView is built on *FFile, and this works only because members are initialized in declaration
  // order: FFile, declared first, already holds the moved-in file, so swapping the two field
  // declarations would dereference an empty pointer.
  TViewStream(std::string Name, std::unique_ptr<TStream> File, std::vector<TSplice> Splices)
      : FName(std::move(Name)), FFile(std::move(File)), FView(*FFile, std::move(Splices)) {}

  TagLib::FileName name() const override { return FName.c_str(); }
  // Allocates the full length, then shrinks the vector to what the view returned: asking for 4096
  // bytes with only 100 left yields 100 bytes, and a negative count or an exception yields an
  // empty vector.
  TagLib::ByteVector readBlock(unsigned long length) override {
    TagLib::ByteVector data(static_cast<unsigned int>(length), '\0');
    try {
      const int64_t got = FView.Read(data.data(), static_cast<int64_t>(length));
      data.resize(static_cast<unsigned int>(got > 0 ? got : 0));
    } catch (const std::exception&) {
      data.clear();
    }
    return data;
  }
  // Writes, inserts, removals and truncation do nothing, so the view never changes the file
  // beneath it.
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p) override {
    const TSeekOrigin origin = p == Beginning ? TSeekOrigin::soBeginning
                               : p == Current ? TSeekOrigin::soCurrent
                                              : TSeekOrigin::soEnd;
    try {
      FView.Seek(offset, origin);
    } catch (const std::exception&) {
      // A seek before the start leaves the position where it was, as a file's does.
    }
  }
  long tell() const override { return static_cast<long>(FPosition()); }
  long length() override { return static_cast<long>(FView.Size()); }
  void truncate(long) override {}

 private:
  // tell() is const, so the view is reached through a const_cast before calling Position.
  int64_t FPosition() const { return const_cast<TSplicedStream&>(FView).Position(); }

  std::string FName;
  std::unique_ptr<TStream> FFile;
  TSplicedStream FView;
};

}  // namespace

TBoundedSource OpenBoundedSource(const std::string& Path, const std::string& Extension) {
  TBoundedSource result;
  const bool mp3 = Extension == "mp3" || Extension == "mp2" || Extension == "mpga";
  const bool wav = Extension == "wav" || Extension == "wave";
  const bool flac = Extension == "flac";
  const bool ogg = Extension == "ogg" || Extension == "oga" || Extension == "opus";
  const bool mp4 = Extension == "m4a" || Extension == "mp4" || Extension == "m4b";
  if (mp3 || wav || flac || ogg || mp4) {
    try {
      auto file = std::make_unique<TAuFileStream>(Path, fmOpenRead | fmShareDenyNone);
      TTagBounds bounds;
      std::vector<TSplice> splices = mp3    ? LeadingId3v2Splices(*file, true, bounds)
                                     : wav  ? WavTagSplices(*file, bounds)
                                     : flac ? FlacCommentSplices(*file, bounds)
                                     : ogg  ? OggCommentSplices(*file, bounds)
                                            : Mp4TagSplices(*file, false, bounds);
      // No splices means no view is needed; control falls through to the plain FileStream below,
      // with Bounded left false.
      if (!splices.empty()) {
        result.Stream = std::make_unique<TViewStream>(Path, std::move(file), std::move(splices));
        result.Bounded = true;
        result.TextsCut = bounds.TextsCut;
        result.PicturesLeftOut = std::move(bounds.PicturesLeftOut);
        result.RestLeftOut = bounds.RestLeftOut;
        return result;
      }
    } catch (const std::exception&) {
      // TagLib's own stream meets the same error, and the transfer has nothing to carry.
    }
  }
  result = TBoundedSource{};
  // This is also the path for every extension not listed above. The second argument opens TagLib's
  // stream read-only, and a stream that fails to open leaves Stream null.
  auto stream = std::make_unique<TagLib::FileStream>(Path.c_str(), true);
  if (stream->isOpen()) result.Stream = std::move(stream);
  return result;
}

std::unique_ptr<TagLib::IOStream> OpenBoundedView(const std::string& Path) {
  // The extension is whatever follows the last dot after the last slash: "/a.b/Song.FLAC" gives
  // "flac", while "/a.b/song" has its only dot before the slash and returns null.
  const size_t slash = Path.find_last_of('/'), dot = Path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  std::string extension = Path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  TBoundedSource source = OpenBoundedSource(Path, extension);
  // A fallback FileStream is discarded here, so callers get null unless a spliced view was built.
  return source.Bounded ? std::move(source.Stream) : nullptr;
}

}  // namespace zelvo::tagtransfer
