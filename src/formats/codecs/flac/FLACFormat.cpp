// FLAC: read and written through libFLAC; Vorbis comments.
#include "Au_FLAC.h"
#include "FLACBinding.h"
#include "FormatDescriptor.h"
#include "TagMapping.h"

namespace zelvo {

namespace {

TLibraryNeed FLACNeed() {
  return {"libFLAC.so.12", [] {
            flac::LoadFLACLibrary();
            return flac::FLACLoaded.load() ? std::string() : flac::FLACMissingMessage();
          }};
}

}  // namespace

const TFormatDescriptor& FLACFormat() {
  static const TFormatDescriptor format = [] {
    TFormatDescriptor f;
    f.Name = "FLAC";
    f.SourceExtensions = {".flac"};
    f.ContentKinds = {TFileKind::fkFlac};
    f.TargetExtension = ".flac";
    f.TagForm = TTagTarget::ttFLAC;
    f.ReaderName = "FLACIn1";
    f.MakeReader = [] {
      auto in = NewWholeFileReader<TFLACIn>();
      in->SetCheckMD5Signature(false);
      return std::unique_ptr<TAuTaggedFileIn>(std::move(in));
    };
    f.WriterName = "FLACOut1";
    f.MakeWriter = [] {
      auto out = std::make_unique<TFLACOut>();
      out->SetCompressionLevel(-1);
      out->SetBlockSize(4608);
      out->SetEnableMidSideStereo(true);
      out->SetEnableLooseMidSideStereo(false);
      out->SetBestModelSearch(false);
      out->SetMaxLPCOrder(0);
      out->SetMinResidualPartitionOrder(0);
      out->SetMaxResidualPartitionOrder(0);
      out->SetQLPCoeffPrecision(0);
      out->SetQLPCoeffPrecisionSearch(false);
      out->SetVerify(false);
      out->SetShareMode(0);
      return std::unique_ptr<TAuFileOut>(std::move(out));
    };
    // The bitrate list does not apply to a lossless target. Level 5 with 4096-frame blocks
    // is the reference encoder's default, so files come out as other FLAC tools make them.
    f.Configure = [](TAuFileOut& Writer, const TOutputSettings&, TAuFileIn&) {
      auto& out = WriterAs<TFLACOut>(Writer);
      out.SetCompressionLevel(5);
      out.SetBlockSize(4096);
    };
    f.CopyTags = [](TAuFileOut& Writer, const TCommonTags& Tags) {
      WriterAs<TFLACOut>(Writer).SetTags(*VorbisCommentsFromCommon(Tags));
    };
    f.ReaderLibraries = {FLACNeed()};
    f.WriterLibraries = {FLACNeed()};
    return f;
  }();
  return format;
}

}  // namespace zelvo
