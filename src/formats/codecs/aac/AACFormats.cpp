// AAC sources: the AAC track of MP4/M4A files (libmp4ff.so over libavformat) and raw
// ADTS/ADIF streams, both decoded by FAAD2. Neither is written.
#include "Au_AAC.h"
#include "FormatDescriptor.h"
#include "MP4ffBinding.h"
#include "NeAACBinding.h"

namespace zelvo {

namespace {

TLibraryNeed FaadNeed() {
  return {"libfaad.so.2", [] {
            neaac::LoadNeAACLibrary();
            return neaac::NeAACLoaded.load() ? std::string() : neaac::NeAACMissingMessage();
          }};
}

}  // namespace

const TFormatDescriptor& MP4Format() {
  static const TFormatDescriptor format = [] {
    TFormatDescriptor f;
    f.Name = "MP4";
    // ".m4a" is the same container as ".mp4", for audio only.
    f.SourceExtensions = {".mp4", ".m4a"};
    f.ContentKinds = {TFileKind::fkMp4};
    f.ReaderName = "MP4In1";
    f.MakeReader = [] { return std::unique_ptr<TAuTaggedFileIn>(NewWholeFileReader<TMP4In>()); };
    f.ReaderLibraries = {{"libmp4ff.so",
                          [] {
                            mp4ff::LoadMP4ffLibrary();
                            return mp4ff::MP4ffLoaded.load() ? std::string() : mp4ff::MP4ffMissingMessage();
                          }},
                         FaadNeed()};
    return f;
  }();
  return format;
}

const TFormatDescriptor& AACFormat() {
  static const TFormatDescriptor format = [] {
    TFormatDescriptor f;
    f.Name = "AAC";
    f.SourceExtensions = {".aac"};
    f.ContentKinds = {TFileKind::fkAdts};
    f.ReaderName = "AACIn1";
    f.MakeReader = [] { return std::unique_ptr<TAuTaggedFileIn>(NewWholeFileReader<TAACIn>()); };
    f.ReaderLibraries = {FaadNeed()};
    return f;
  }();
  return format;
}

}  // namespace zelvo
