// Opus: read through libopusfile, written through libopusenc (48 kHz, any source rate
// resampled by the encoder); Vorbis comments (OpusTags).
#include "FormatDescriptor.h"
#include "OpusEncBinding.h"
#include "OpusFileBinding.h"
#include "OpusIn.h"
#include "OpusOut.h"
#include "TagMapping.h"

namespace zelvo {

const TFormatDescriptor& OpusFormat() {
  // The descriptor is built once on the first call and shared afterwards. Configure sets only the
  // bitrate, because no channel mode is offered for Opus.
  static const TFormatDescriptor format = [] {
    TFormatDescriptor f;
    f.Name = "OPUS";
    f.SourceExtensions = {".opus"};
    f.ContentKinds = {TFileKind::fkOggOpus};
    f.TargetExtension = ".opus";
    f.TagForm = TTagTarget::ttOpus;
    f.ReaderName = "OpusIn1";
    // Both factories wrap the concrete object in the base-class unique_ptr that the descriptor
    // expects.
    f.MakeReader = [] { return std::unique_ptr<TAuTaggedFileIn>(NewWholeFileReader<TOpusIn>()); };
    f.WriterName = "OpusOut1";
    f.MakeWriter = [] { return std::unique_ptr<TAuFileOut>(std::make_unique<TOpusOut>()); };
    f.UsesBitRate = true;
    // The writer's SetBitRateKbps clamps to this same 6..510 range, so an out-of-range setting is
    // brought inside rather than rejected.
    f.BitRates = {6, 510};  // Opus's own range
    // The number is the bitrate asked of the encoder.
    f.Configure = [](TAuFileOut& Writer, const TOutputSettings& Settings, TAuFileIn&) {
      WriterAs<TOpusOut>(Writer).SetBitRateKbps(Settings.BitRateKbps);
    };
    f.CopyTags = [](TAuFileOut& Writer, const TCommonTags& Tags) {
      WriterAs<TOpusOut>(Writer).SetComments(*VorbisCommentsFromCommon(Tags));
    };
    // Reading and writing check only their own library, so decoding works without libopusenc and
    // encoding works without libopusfile. Each check returns an empty string on success and the
    // library's message otherwise.
    f.ReaderLibraries = {{opusfile::kOpusFileSoName, [] {
                            opusfile::LoadOpusFileLibrary();
                            return opusfile::OpusFileLoaded.load() ? std::string() : opusfile::OpusFileMissingMessage();
                          }}};
    f.WriterLibraries = {{opusenc::kOpusEncSoName, [] {
                            opusenc::LoadOpusEncLibrary();
                            return opusenc::OpusEncLoaded.load() ? std::string() : opusenc::OpusEncMissingMessage();
                          }}};
    return f;
  }();
  return format;
}

}  // namespace zelvo
