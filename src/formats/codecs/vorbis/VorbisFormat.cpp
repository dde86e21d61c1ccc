// Ogg Vorbis: read through libvorbisfile, written through libvorbisenc; Vorbis comments.
#include "Au_Vorbis.h"
#include "CodecBinding.h"
#include "FormatDescriptor.h"
#include "OggBinding.h"
#include "TagMapping.h"
#include "VorbisEncBinding.h"
#include "VorbisFileBinding.h"

namespace zelvo {

namespace {

TLibraryNeed Need(const char* SoName, void (*Load)(), const std::atomic<bool>& Loaded,
                  std::string (*Missing)()) {
  return {SoName, [Load, &Loaded, Missing] {
            Load();
            return Loaded.load(std::memory_order_acquire) ? std::string() : Missing();
          }};
}

// Reader and writer both load all four libraries (LoadVorbisLibraries), so a missing one is
// reported the same way on either side.
std::vector<TLibraryNeed> VorbisNeeds() {
  return {Need("libogg.so.0", ogg::LoadOggLibrary, ogg::OggLoaded, ogg::OggMissingMessage),
          Need("libvorbis.so.0", Codec::LoadVorbisLibrary, Codec::VorbisLoaded, Codec::VorbisMissingMessage),
          Need("libvorbisfile.so.3", VorbisFile::LoadVorbisFileLibrary, VorbisFile::VorbisFileLoaded,
               VorbisFile::VorbisFileMissingMessage),
          Need("libvorbisenc.so.2", VorbisEnc::LoadVorbisEncLibrary, VorbisEnc::VorbisEncLoaded,
               VorbisEnc::VorbisEncMissingMessage)};
}

}  // namespace

const TFormatDescriptor& VorbisFormat() {
  static const TFormatDescriptor format = [] {
    TFormatDescriptor f;
    f.Name = "OGG";
    f.SourceExtensions = {".ogg"};
    f.ContentKinds = {TFileKind::fkOggVorbis};
    f.TargetExtension = ".ogg";
    f.TagForm = TTagTarget::ttOGG;
    f.ReaderName = "VorbisIn1";
    f.MakeReader = [] { return std::unique_ptr<TAuTaggedFileIn>(NewWholeFileReader<TVorbisIn>()); };
    f.WriterName = "VorbisOut1";
    f.MakeWriter = [] {
      auto out = std::make_unique<TVorbisOut>();
      out->SetCompression(0.2f);
      out->SetDesiredNominalBitrate(TVorbisBitRate::brAutoSelect);
      out->SetDesiredMaximumBitrate(TVorbisBitRate::brAutoSelect);
      out->SetMinimumBitrate(TVorbisBitRate::brAutoSelect);
      out->SetFileMode(TFileOutputMode::foRewrite);
      out->SetSerial(0);
      out->SetShareMode(0);
      return std::unique_ptr<TAuFileOut>(std::move(out));
    };
    f.UsesBitRate = true;
    // The nominal bitrates of libvorbis's qualities, from 8 kHz mono at the lowest to 48 kHz
    // stereo at the highest.
    f.BitRates = {8, 500};
    // The list's number is the nominal bitrate wanted; the encoder is driven by the quality
    // whose nominal bitrate for this source comes nearest.
    f.Configure = [](TAuFileOut& Writer, const TOutputSettings& Settings, TAuFileIn& Source) {
      auto& out = WriterAs<TVorbisOut>(Writer);
      out.SetDesiredNominalBitrate(TVorbisBitRate::brAutoSelect);
      out.SetCompression(VorbisQualityForBitrate(Settings.BitRateKbps, Source.SampleRate(), Source.Channels()));
    };
    f.CopyTags = [](TAuFileOut& Writer, const TCommonTags& Tags) {
      WriterAs<TVorbisOut>(Writer).SetComments(*VorbisCommentsFromCommon(Tags));
    };
    f.ReaderLibraries = VorbisNeeds();
    f.WriterLibraries = VorbisNeeds();
    return f;
  }();
  return format;
}

}  // namespace zelvo
