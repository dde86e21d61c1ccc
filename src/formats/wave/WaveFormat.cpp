// WAV: read and written by the program itself; tags in a RIFF INFO list.
#include "Au_Wave.h"
#include "FormatDescriptor.h"

namespace zelvo {

const TFormatDescriptor& WaveFormat() {
  // Built once, on the first call; concurrent first callers wait for that one initialisation.
  static const TFormatDescriptor format = [] {
    TFormatDescriptor f;
    f.Name = "WAV";
    f.SourceExtensions = {".wav"};
    f.ContentKinds = {TFileKind::fkWav};
    f.TargetExtension = ".wav";
    f.TagForm = TTagTarget::ttWAV;
    f.ReaderName = "WaveIn1";
    f.MakeReader = [] { return std::unique_ptr<TAuTaggedFileIn>(NewWholeFileReader<TWaveIn>()); };
    f.WriterName = "WaveOut1";
    // Every writer made here starts as PCM with 512-byte blocks, non-MS headers and rewrite mode.
    f.MakeWriter = [] {
      auto out = std::make_unique<TWaveOut>();
      out->SetWavType(TWavType::wtPCM);
      out->SetBlockSize(512);
      out->SetCreateNonMsHeaders(true);
      out->SetFileMode(TFileOutputMode::foRewrite);
      out->SetShareMode(0);
      return std::unique_ptr<TAuFileOut>(std::move(out));
    };
    // Output settings and the source file leave the WAV writer unchanged.
    f.Configure = [](TAuFileOut&, const TOutputSettings&, TAuFileIn&) {};
    // Expects a writer made by MakeWriter above, since the tags go through TWaveOut.
    f.CopyTags = [](TAuFileOut& Writer, const TCommonTags& Tags) { WriterAs<TWaveOut>(Writer).SetInfoTags(Tags); };
    return f;
  }();
  return format;
}

}  // namespace zelvo
