/*
 * Maps the five target formats between their list text, their file extension and the enum through
 * the one table kFormats, which every lookup scans in order. Text lookups are exact and
 * case-sensitive, while the path lookup compares the result of LowerExtension against the table's
 * lower-case extensions. TargetFormatProblem tries to load the library a format needs and turns a
 * failed load into a message. The readable-extension list covers the sources and is wider than the
 * targets.
 */
#include "TargetFormat.h"

#include <algorithm>
#include <exception>

#include "FLACBinding.h"
#include "LameBinding.h"
#include "OutputNaming.h"
#include "VorbisLibraries.h"
#include "WMVCoreLibrary.h"

namespace zelvo {

namespace {

struct TFormatRow {
  TTargetFormat Format;
  const char* Text;
  const char* Extension;
};

constexpr TFormatRow kFormats[] = {
    {TTargetFormat::tfMP3, "MP3", ".mp3"},   {TTargetFormat::tfWAV, "WAV", ".wav"},
    {TTargetFormat::tfWMA, "WMA", ".wma"},   {TTargetFormat::tfOGG, "OGG", ".ogg"},
    {TTargetFormat::tfFLAC, "FLAC", ".flac"},
};

// A value not in the table falls back to the first row, so TargetFormatText and TargetExtension
// always return text: an out-of-range enum value gives "MP3" and ".mp3".
const TFormatRow& Row(TTargetFormat Format) {
  for (const auto& row : kFormats)
    if (row.Format == Format) return row;
  return kFormats[0];
}

}  // namespace

// Matching is exact, so "mp3" gives nullopt while "MP3" gives tfMP3.
std::optional<TTargetFormat> TargetFormatFromText(const std::string& Text) {
  for (const auto& row : kFormats)
    if (Text == row.Text) return row.Format;
  return std::nullopt;
}

std::string TargetFormatText(TTargetFormat Format) { return Row(Format).Text; }

std::string TargetExtension(TTargetFormat Format) { return Row(Format).Extension; }

// A path whose extension matches no row, or that has none, gives nullopt.
std::optional<TTargetFormat> TargetFormatFromPath(const std::string& Path) {
  const std::string ext = LowerExtension(Path);
  for (const auto& row : kFormats)
    if (ext == row.Extension) return row.Format;
  return std::nullopt;
}

// Each check calls the loader again and then reads its loaded flag. WAV needs no library.
std::string TargetFormatProblem(TTargetFormat Format) {
  switch (Format) {
    case TTargetFormat::tfWAV:
      return {};
    case TTargetFormat::tfMP3:
      lame::LoadLameLibrary();
      return lame::LameLoaded.load() ? std::string() : lame::LameMissingMessage();
    case TTargetFormat::tfFLAC:
      flac::LoadFLACLibrary();
      return flac::FLACLoaded.load() ? std::string() : flac::FLACMissingMessage();
    case TTargetFormat::tfOGG:
      // The Vorbis loader signals failure by throwing, and the exception's text becomes the
      // problem.
      try {
        LoadVorbisLibraries();
      } catch (const std::exception& e) {
        return e.what();
      }
      return {};
    case TTargetFormat::tfWMA:
      LoadWMVCoreLibrary();
      return WMVCoreLoaded() ? std::string() : WMVCoreMissingMessage();
  }
  // Reached only for a value outside the listed cases.
  return {};
}

// Built once on the first call; it also lists source-only types (.mp4, .m4a, .aac) that no target
// writes.
const std::vector<std::string>& ReadableExtensions() {
  static const std::vector<std::string> kExtensions = {".mp3", ".wav", ".wma", ".ogg", ".flac",
                                                       ".mp4", ".m4a", ".aac"};
  return kExtensions;
}

// The argument must already be lower case with its point: ".MP3" is not found.
bool IsReadableExtension(const std::string& LowerExtension) {
  const auto& all = ReadableExtensions();
  return std::find(all.begin(), all.end(), LowerExtension) != all.end();
}

}  // namespace zelvo
