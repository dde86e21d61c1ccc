// MP3: read through the Windows Media stand-in, written through LAME with ID3v1 and ID3v2 tags.
#include "Au_LAME.h"
#include "Au_smpeg.h"
#include "FormatDescriptor.h"
#include "LameBinding.h"
#include "TagMapping.h"
#include "WMVCoreLibrary.h"
#include "WindowsMediaReading.h"

namespace zelvo {

namespace {

// Each of the four channel modes maps to its LAME counterpart; any other value falls out of the
// switch and raises EAuException instead of returning a default.
TMP3Mode LameMode(TChannelMode Mode) {
  switch (Mode) {
    case TChannelMode::cmMono: return TMP3Mode::mmMono;
    case TChannelMode::cmDual: return TMP3Mode::mmDual;
    case TChannelMode::cmStereo: return TMP3Mode::mmStereo;
    case TChannelMode::cmJointStereo: return TMP3Mode::mmJointStereo;
  }
  throw EAuException("the channel mode is not offered");
}

// The writer starts from a fixed baseline: VBR off, bit reservoir off, strict ISO off and both
// bitrates on auto. The constant bitrate and the mode are set later by Configure.
std::unique_ptr<TAuFileOut> NewMP3Writer() {
  auto out = std::make_unique<TMP3Out>();
  out->SetEnableVBR(0);
  out->SetVBRQuality(TMP3Quality::mp3ql0);
  out->SetAverageBitrate(TMP3BitRate::mbrAuto);
  out->SetMaximumBitrate(TMP3BitRate::mbrAuto);
  out->SetEnableBitReservoir(false);
  out->SetStrictISO(false);
  out->SetShareMode(0);
  return out;
}

}  // namespace

const TFormatDescriptor& MP3Format() {
  // The descriptor is built on the first call. C++ runs a function-local static's initializer
  // once, even with concurrent callers, so every call returns the same object.
  static const TFormatDescriptor format = [] {
    TFormatDescriptor f;
    f.Name = "MP3";
    f.SourceExtensions = {".mp3"};
    f.ContentKinds = {TFileKind::fkMp3};
    f.TargetExtension = ".mp3";
    f.TagForm = TTagTarget::ttMP3;
    f.ReaderName = "MP3In1";
    f.MakeReader = [] { return NewWindowsMediaReader<TMP3In>(); };
    f.WriterName = "MP3Out1";
    f.MakeWriter = NewMP3Writer;
    f.UsesBitRate = true;
    f.UsesChannelMode = true;
    f.BitRates = {8, 320};  // LAME's constant bitrates, MPEG-2.5 to MPEG-1
    f.MaxTargetChannels = 2;
    f.Configure = [](TAuFileOut& Writer, const TOutputSettings& Settings, TAuFileIn&) {
      auto& out = WriterAs<TMP3Out>(Writer);
      out.SetBitRateKbps(Settings.BitRateKbps);
      out.SetMode(LameMode(Settings.Channels));
    };
    f.CopyTags = [](TAuFileOut& Writer, const TCommonTags& Tags) {
      auto& out = WriterAs<TMP3Out>(Writer);
      // Both tag versions are filled from the same common tags.
      out.SetId3v1Tags(*Id3v1FromCommon(Tags));
      out.SetId3v2Tags(*Id3v2FromCommon(Tags));
    };
    f.ReaderLibraries = {WindowsMediaLibraryNeed()};
    // The check loads LAME when it is needed. An empty string means the library is ready;
    // otherwise the check returns the library's missing message.
    f.WriterLibraries = {{"libmp3lame.so.0", [] {
                            lame::LoadLameLibrary();
                            return lame::LameLoaded.load() ? std::string() : lame::LameMissingMessage();
                          }}};
    return f;
  }();
  return format;
}

}  // namespace zelvo
