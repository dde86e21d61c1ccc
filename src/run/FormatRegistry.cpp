/*
 * Keeps the registered formats in window order and answers lookups over them: the full list, the
 * writable subset, lookups by name or extension, and the source format for a path. Each list is a
 * function-local static built on the first call and then returned by reference, so later calls
 * share one vector. The X-macro list both declares each format function and fills the list, which
 * keeps the two in step.
 */
#include "FormatRegistry.h"

#include <algorithm>

#include "OutputNaming.h"

// The registered formats, in the order the window lists them. A new format is one folder
// that defines `const TFormatDescriptor& <Name>Format()` and one line here.
#define ZELVO_FORMATS(X) \
  X(MP3Format)           \
  X(WaveFormat)          \
  X(WMAFormat)           \
  X(VorbisFormat)        \
  X(FLACFormat)          \
  X(OpusFormat)          \
  X(MP4Format)           \
  X(AACFormat)

namespace zelvo {

// Declares one function per registered format, so the list below can take their addresses.
#define ZELVO_DECLARE_FORMAT(Function) const TFormatDescriptor& Function();
ZELVO_FORMATS(ZELVO_DECLARE_FORMAT)
#undef ZELVO_DECLARE_FORMAT

namespace {

// Only ASCII A to Z are lowered; every other byte stays as it is.
std::string Lower(std::string_view Text) {
  std::string lower(Text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace

const std::vector<const TFormatDescriptor*>& Formats() {
#define ZELVO_LIST_FORMAT(Function) &Function(),
  static const std::vector<const TFormatDescriptor*> formats = {ZELVO_FORMATS(ZELVO_LIST_FORMAT)};
#undef ZELVO_LIST_FORMAT
  return formats;
}

const std::vector<const TFormatDescriptor*>& TargetFormats() {
  static const std::vector<const TFormatDescriptor*> targets = [] {
    std::vector<const TFormatDescriptor*> v;
    for (const TFormatDescriptor* f : Formats())
      if (f->Writes()) v.push_back(f);
    return v;
  }();
  return targets;
}

// Requires at least one writable format, since front() on an empty list is undefined.
const TFormatDescriptor& DefaultTargetFormat() { return *TargetFormats().front(); }

const TFormatDescriptor* TargetFormatByName(std::string_view Name) {
  const std::string wanted = Lower(Name);
  for (const TFormatDescriptor* f : TargetFormats())
    if (Lower(f->Name) == wanted) return f;
  return nullptr;
}

const TFormatDescriptor* TargetFormatForPath(const std::string& Path) {
  const std::string ext = LowerExtension(Path);
  // The extension is compared in lower case, so a TargetExtension with capitals never matches; the
  // first writable format in list order wins.
  for (const TFormatDescriptor* f : TargetFormats())
    if (ext == f->TargetExtension) return f;
  return nullptr;
}

const TFormatDescriptor* SourceFormatForPath(const std::string& Path) {
  const std::string ext = LowerExtension(Path);
  for (const TFormatDescriptor* f : Formats()) {
    const auto& all = f->SourceExtensions;
    // A path without an extension matches no format.
    if (!ext.empty() && std::find(all.begin(), all.end(), ext) != all.end()) return f;
  }
  return nullptr;
}

// The format the extension names wins only if it reads the detected content kind. Otherwise the
// first reading format that takes that kind wins, and failing both, the named format, which may be
// nullptr.
const TFormatDescriptor* SourceFormatFor(const std::string& Path) {
  const TFormatDescriptor* named = SourceFormatForPath(Path);
  const TFileKind kind = FileKindOfPath(Path);
  const auto takes = [kind](const TFormatDescriptor& f) {
    return f.Reads() && std::find(f.ContentKinds.begin(), f.ContentKinds.end(), kind) != f.ContentKinds.end();
  };
  if (named != nullptr && takes(*named)) return named;
  for (const TFormatDescriptor* f : Formats())
    if (takes(*f)) return f;
  return named;
}

std::string TargetFormatProblem(const TFormatDescriptor& Format) {
  if (!Format.Writes()) return Format.Name + " files cannot be written";
  return LibraryProblem(Format.WriterLibraries);
}

const std::vector<std::string>& ReadableExtensions() {
  // The extensions are concatenated in format order; an extension shared by two formats appears
  // twice.
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> v;
    for (const TFormatDescriptor* f : Formats()) v.insert(v.end(), f->SourceExtensions.begin(), f->SourceExtensions.end());
    return v;
  }();
  return extensions;
}

bool IsReadableExtension(const std::string& LowerExtension) {
  const auto& all = ReadableExtensions();
  return std::find(all.begin(), all.end(), LowerExtension) != all.end();
}

const std::vector<unsigned>& OfferedBitRates() {
  // 48 and 144 kbit/s are never offered.
  static const std::vector<unsigned> rates = {32, 40, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  return rates;
}

}  // namespace zelvo
