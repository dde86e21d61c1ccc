// WMA: read and written through the Windows Media stand-in; tags as ASF attributes.
#include "FormatDescriptor.h"
#include "TagMapping.h"
#include "WMAOut.h"
#include "WMVCoreLibrary.h"
#include "WindowsMediaReading.h"

namespace zelvo {

TLibraryNeed WindowsMediaLibraryNeed() {
  return {kWMVCoreSoName, [] {
            LoadWMVCoreLibrary();
            return WMVCoreLoaded() ? std::string() : WMVCoreMissingMessage();
          }};
}

const TFormatDescriptor& WMAFormat() {
  static const TFormatDescriptor format = [] {
    TFormatDescriptor f;
    f.Name = "WMA";
    f.SourceExtensions = {".wma"};
    f.ContentKinds = {TFileKind::fkWindowsMedia};
    f.TargetExtension = ".wma";
    f.TagForm = TTagTarget::ttWMA;
    f.ReaderName = "WMIn1";
    f.MakeReader = [] { return NewWindowsMediaReader<TWMIn>(); };
    f.WriterName = "WMAOut1";
    f.MakeWriter = [] {
      auto out = std::make_unique<TWMAOut>();
      out->SetShareMode(0);
      out->SetDesiredBitrate(0);
      out->SetLossless(false);
      out->SetVBR(false);
      out->SetVBRQuality(0);
      return std::unique_ptr<TAuFileOut>(std::move(out));
    };
    f.UsesBitRate = true;
    f.BitRates = {24, 320};  // the encoder's constant-bitrate formats
    f.MaxTargetChannels = 2;
    // The list's number is the bitrate wanted; the writer takes the codec format nearest to
    // it (a number below 1000 is in kilobits per second).
    f.Configure = [](TAuFileOut& Writer, const TOutputSettings& Settings, TAuFileIn&) {
      WriterAs<TWMAOut>(Writer).SetDesiredBitrate(Settings.BitRateKbps);
    };
    // The writer turns the ID3v2 set into the file's attributes.
    f.CopyTags = [](TAuFileOut& Writer, const TCommonTags& Tags) {
      WriterAs<TWMAOut>(Writer).SetId3v2Tags(*Id3v2FromCommon(Tags));
    };
    f.ReaderLibraries = {WindowsMediaLibraryNeed()};
    f.WriterLibraries = {WindowsMediaLibraryNeed()};
    return f;
  }();
  return format;
}

}  // namespace zelvo
