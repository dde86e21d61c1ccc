/*
 * Builds one set of components. For every registered format that has a reader or writer maker, the
 * maker makes the component, which is named after the descriptor's reader or writer name. The
 * named references are then bound by searching for those names, so FInputs and FOutputs must be
 * filled before them, which the header's member order ensures. A name that is missing, or that
 * belongs to a component of another type, makes construction throw.
 */
#include "ConverterComponents.h"

#include "OutputNaming.h"

namespace zelvo {

namespace {

template <class T, class Make>
std::vector<std::pair<const TFormatDescriptor*, std::unique_ptr<T>>> MakeAll(Make Member,
                                                                             std::string TFormatDescriptor::*Name) {
  std::vector<std::pair<const TFormatDescriptor*, std::unique_ptr<T>>> made;
  for (const TFormatDescriptor* f : Formats()) {
    // A format whose maker member is empty gets no component, so InputFor and OutputFor return
    // nullptr for it.
    if (!(f->*Member)) continue;
    std::unique_ptr<T> component = (f->*Member)();
    component->SetName(f->*Name);
    made.emplace_back(f, std::move(component));
  }
  return made;
}

}  // namespace

template <class T>
T& TConverterComponents::Named(const std::string& Name) {
  // Inputs are searched before outputs and the first name match wins; dynamic_cast on a reference
  // throws std::bad_cast when the component is not a T.
  for (auto& [format, in] : FInputs)
    if (in->Name() == Name) return dynamic_cast<T&>(*in);
  for (auto& [format, out] : FOutputs)
    if (out->Name() == Name) return dynamic_cast<T&>(*out);
  throw EAuException("no component " + Name + " among the registered formats");
}

TConverterComponents::TConverterComponents()
    : FInputs(MakeAll<TAuTaggedFileIn>(&TFormatDescriptor::MakeReader, &TFormatDescriptor::ReaderName)),
      FOutputs(MakeAll<TAuFileOut>(&TFormatDescriptor::MakeWriter, &TFormatDescriptor::WriterName)),
      FOutputList([this] {
        std::vector<TAuFileOut*> list;
        for (auto& [format, out] : FOutputs) list.push_back(out.get());
        return list;
      }()),
      MP3In1(Named<TMP3In>("MP3In1")),
      WaveIn1(Named<TWaveIn>("WaveIn1")),
      WMIn1(Named<TWMIn>("WMIn1")),
      VorbisIn1(Named<TVorbisIn>("VorbisIn1")),
      FLACIn1(Named<TFLACIn>("FLACIn1")),
      MP4In1(Named<TMP4In>("MP4In1")),
      AACIn1(Named<TAACIn>("AACIn1")),
      MP3Out1(Named<TMP3Out>("MP3Out1")),
      WaveOut1(Named<TWaveOut>("WaveOut1")),
      VorbisOut1(Named<TVorbisOut>("VorbisOut1")),
      FLACOut1(Named<TFLACOut>("FLACOut1")),
      WMAOut1(Named<TWMAOut>("WMAOut1")) {}

TConverterComponents::~TConverterComponents() = default;

// Returns nullptr both when no format is found for the path and when the chosen format has no
// reader.
TAuTaggedFileIn* TConverterComponents::InputFor(const std::string& Path) {
  const TFormatDescriptor* format = SourceFormatFor(Path);
  return format != nullptr ? InputFor(*format) : nullptr;
}

TAuTaggedFileIn* TConverterComponents::InputFor(const TFormatDescriptor& Format) {
  for (auto& [f, in] : FInputs)
    if (f == &Format) return in.get();
  return nullptr;
}

TAuFileOut* TConverterComponents::OutputFor(const TFormatDescriptor& Format) {
  for (auto& [f, out] : FOutputs)
    if (f == &Format) return out.get();
  return nullptr;
}

}  // namespace zelvo
