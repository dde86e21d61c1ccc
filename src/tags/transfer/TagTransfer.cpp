#include "TagTransfer.h"

#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "BoundedSource.h"
#include "FormatProperties.h"
#include "GainForms.h"
#include "NumberForms.h"
#include "TagPictures.h"
#include "TextCap.h"

namespace zelvo {

using namespace tagtransfer;

namespace {

// A frame factory of the step's own: TagLib's shared one carries a process-wide default
// text encoding that the MP3 writer's C-binding step sets from its own thread.
class TFrameFactory : public TagLib::ID3v2::FrameFactory {
 public:
  TFrameFactory() = default;
};

std::string Lowercase(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return Text;
}

std::string Extension(const std::string& Path) {
  const auto slash = Path.find_last_of('/');
  const auto dot = Path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Lowercase(Path.substr(dot + 1));
}

template <typename T>
std::unique_ptr<TagLib::File> Valid(std::unique_ptr<T> File) {
  if (File == nullptr || !File->isValid()) return nullptr;
  return File;
}

// The source by its type's extension (without the point), as the run chose its reader;
// formats whose tags TagLib cannot read (raw AAC) give none.
std::unique_ptr<TagLib::File> OpenSource(TagLib::IOStream& Stream, const std::string& ext,
                                         TFrameFactory& Factory) {
  if (ext == "mp3" || ext == "mp2" || ext == "mpga") return Valid(std::make_unique<TagLib::MPEG::File>(&Stream, &Factory, false));
  if (ext == "flac") return Valid(std::make_unique<TagLib::FLAC::File>(&Stream, &Factory, false));
  if (ext == "ogg" || ext == "oga") {
    if (auto vorbis = Valid(std::make_unique<TagLib::Ogg::Vorbis::File>(&Stream, false))) return vorbis;
    Stream.seek(0);
    return Valid(std::make_unique<TagLib::Ogg::Opus::File>(&Stream, false));
  }
  if (ext == "opus") return Valid(std::make_unique<TagLib::Ogg::Opus::File>(&Stream, false));
  if (ext == "wma" || ext == "asf" || ext == "wmv") return Valid(std::make_unique<TagLib::ASF::File>(&Stream, false));
  if (ext == "m4a" || ext == "mp4" || ext == "m4b") return Valid(std::make_unique<TagLib::MP4::File>(&Stream, false));
  if (ext == "wav" || ext == "wave") return Valid(std::make_unique<TagLib::RIFF::WAV::File>(&Stream, false));
  return nullptr;
}

std::unique_ptr<TagLib::File> OpenTarget(TagLib::IOStream& Stream, TTagTarget Format, TFrameFactory& Factory) {
  switch (Format) {
    case TTagTarget::ttMP3: return Valid(std::make_unique<TagLib::MPEG::File>(&Stream, &Factory, false));
    case TTagTarget::ttWMA: return Valid(std::make_unique<TagLib::ASF::File>(&Stream, false));
    case TTagTarget::ttWAV: return Valid(std::make_unique<TagLib::RIFF::WAV::File>(&Stream, false));
    case TTagTarget::ttOGG: return Valid(std::make_unique<TagLib::Ogg::Vorbis::File>(&Stream, false));
    case TTagTarget::ttFLAC: return Valid(std::make_unique<TagLib::FLAC::File>(&Stream, &Factory, false));
    case TTagTarget::ttOpus: return Valid(std::make_unique<TagLib::Ogg::Opus::File>(&Stream, false));
  }
  return nullptr;
}

void FormsFor(TTagTarget Format, TNumberForm& Track, TNumberForm& Disc) {
  switch (Format) {
    case TTagTarget::ttMP3: Track = Disc = TNumberForm::nfSlashed; return;
    case TTagTarget::ttWMA: Track = TNumberForm::nfNumberOnly; Disc = TNumberForm::nfSlashed; return;
    case TTagTarget::ttWAV: Track = Disc = TNumberForm::nfNumberOnly; return;
    case TTagTarget::ttOGG:
    case TTagTarget::ttFLAC:
    case TTagTarget::ttOpus: Track = Disc = TNumberForm::nfSeparateTotal; return;
  }
}

// Only the tag forms the writers use are saved: the MP3 writer's own ID3v1 block stays as
// it wrote it, and a WAV target keeps its INFO list without gaining an "id3 " chunk.
bool SaveTarget(TagLib::File& Target, TTagTarget Format) {
  if (Format == TTagTarget::ttMP3)
    return static_cast<TagLib::MPEG::File&>(Target).save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                                                         TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
  if (Format == TTagTarget::ttWAV)
    return static_cast<TagLib::RIFF::WAV::File&>(Target).save(TagLib::RIFF::WAV::File::Info,
                                                              TagLib::File::StripNone);
  return Target.save();
}

void AddOnce(std::vector<std::string>& List, const std::string& Item) {
  if (std::find(List.begin(), List.end(), Item) == List.end()) List.push_back(Item);
}

// The tool that encoded the source says nothing about the target, which this program
// encoded; nor does the source's length in milliseconds (ID3v2 TLEN), which the target,
// cut short or resampled, need not share.
void RemoveSourceFileKeys(TagLib::PropertyMap& Map) {
  Map.erase("ENCODER");
  Map.erase("ENCODING");
  Map.erase("ENCODERSETTINGS");
  Map.erase("LENGTH");
}

// Texts are kept to the same limit as the tag sets that travel with the sound (TextCap.h):
// TagLib's strings hold UTF-16 units, of which the limit takes half as many as bytes, and a
// surrogate pair is not cut in two. Whether anything was cut.
bool CapTexts(TagLib::PropertyMap& Map) {
  constexpr unsigned int kUnits = kTagTextLimitBytes / 2;
  bool cut = false;
  for (auto& [key, values] : Map) {
    for (TagLib::String& value : values) {
      if (value.size() <= kUnits) continue;
      unsigned int end = kUnits;
      if (value[end - 1] >= 0xD800 && value[end - 1] <= 0xDBFF) --end;
      value = value.substr(0, end);
      cut = true;
    }
  }
  return cut;
}

std::string MiB(size_t Bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(Bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

TTagTransferResult TransferTags(const std::string& Source, const std::string& Target, TTagTarget Format,
                                const std::string& SourceType) {
  TTagTransferResult result;
  try {
    TFrameFactory factory;
    const std::string type = SourceType.empty() ? Extension(Source) : Extension(SourceType);
    const TBoundedSource bounded = OpenBoundedSource(Source, type);
    if (bounded.Stream == nullptr) return result;
    const std::unique_ptr<TagLib::File> source = OpenSource(*bounded.Stream, type, factory);
    if (source == nullptr) return result;
    TagLib::PropertyMap incoming = ReadProperties(*source);
    RemoveSourceFileKeys(incoming);
    if (CapTexts(incoming) || bounded.TextsCut) result.Warnings.push_back(kTagTextShortenedWarning);
    std::vector<TPicture> pictures = ReadPictures(*source);
    // Pictures the bounded copy of the tag left out are reported as the step's own are.
    for (const TLeftOutPicture& p : bounded.PicturesLeftOut) {
      const std::string name = "PICTURE:" + PictureTypeName(p.Type);
      AddOnce(result.Dropped, name);
      result.Warnings.push_back(name + " (" + MiB(p.Bytes) + ") is larger than 16 MiB and was left out");
    }
    if (bounded.RestLeftOut) result.Warnings.push_back("the source's tag is larger than 64 MiB: the rest was left out");
    if (incoming.isEmpty() && pictures.empty()) return result;

    TagLib::FileStream targetStream(Target.c_str(), false);
    const std::unique_ptr<TagLib::File> target =
        targetStream.isOpen() && !targetStream.readOnly() ? OpenTarget(targetStream, Format, factory) : nullptr;
    if (target == nullptr) {
      // Nothing was written: the file keeps the tags its writer gave it.
      result.Warnings.push_back("only the basic tags were kept: TagLib cannot read the finished file back");
      return result;
    }

    TagLib::PropertyMap merged = ReadProperties(*target);
    for (const auto& [key, values] : incoming) merged.replace(key, values);
    TNumberForm track{}, disc{};
    FormsFor(Format, track, disc);
    ApplyNumberForms(merged, track, disc, result.Dropped);
    if (Format == TTagTarget::ttOpus) ApplyOpusGains(merged, result.Dropped);
    else ApplyReplayGains(merged);
    for (const auto& [key, values] : WriteProperties(*target, merged))
      if (incoming.contains(key) || key.startsWith("REPLAYGAIN_")) AddOnce(result.Dropped, key.to8Bit(true));

    std::vector<TPicture> kept;
    for (TPicture& p : pictures) {
      const std::string name = "PICTURE:" + PictureTypeName(p.Type);
      if (p.Data.size() > kMaxPictureBytes) {
        AddOnce(result.Dropped, name);
        result.Warnings.push_back(name + " (" + MiB(p.Data.size()) + ") is larger than 16 MiB and was left out");
      } else {
        kept.push_back(std::move(p));
      }
    }
    if (!kept.empty() && !WritePictures(*target, kept))
      for (const TPicture& p : kept) AddOnce(result.Dropped, "PICTURE:" + PictureTypeName(p.Type));

    if (!SaveTarget(*target, Format)) result.Error = "the tags could not be saved";
  } catch (const std::exception& e) {
    result.Error = std::string("the tags could not be written (") + e.what() + ")";
  }
  return result;
}

}  // namespace zelvo
