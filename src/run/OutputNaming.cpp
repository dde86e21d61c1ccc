/*
 * Plain string functions that name a run's targets. They split paths at the last '/', take stems
 * and lower-case extensions, turn tag text into a name that can be created, and pick the base name
 * by the naming rule. JoinTargetPath puts folder, shortened base and extension together within the
 * byte limit. NumberedVariant then gives the " (N)" names tried when a name is taken.
 */
#include "OutputNaming.h"

#include <algorithm>
#include <cstdint>

#include "AnsiCodePage.h"

namespace zelvo {

namespace {

// The file system's limit for one name, in bytes.
constexpr size_t kNameMax = 255;
// Room kept for the " (9999)" a free name may need.
constexpr size_t kSuffixRoom = 7;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string FileNamePart(const std::string& Path) {
  const auto slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string FolderPart(const std::string& Path) {
  const auto slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  size_t end = slash;
  while (end > 0 && Path[end - 1] == '/') --end;
  // Repeated slashes before the name are dropped: "x//a" gives "x", while "/a" and "//a" leave end
  // at 0 and give "/".
  return end == 0 ? "/" : Path.substr(0, end);
}

std::string StemOf(const std::string& Name) {
  const auto point = Name.rfind('.');
  // A point at index 0 starts no extension, so ".hidden" stays whole.
  if (point == std::string::npos || point == 0) return Name;
  return Name.substr(0, point);
}

std::string LowerExtension(const std::string& Path) {
  const std::string name = FileNamePart(Path);
  const auto point = name.rfind('.');
  if (point == std::string::npos || point == 0) return {};
  std::string ext = name.substr(point);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string SafeFileName(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto c = static_cast<uint8_t>(Text[i]);
    // ASCII control bytes and DEL are dropped, not replaced.
    if (c < 0x20 || c == 0x7F) continue;
    // C1 control characters (U+0080..U+009F) in UTF-8.
    if (c == 0xC2 && i + 1 < Text.size() && static_cast<uint8_t>(Text[i + 1]) >= 0x80 &&
        static_cast<uint8_t>(Text[i + 1]) <= 0x9F) {
      // Skips the second byte of the two-byte C1 sequence as well.
      ++i;
      continue;
    }
    out += c == '/' ? '_' : static_cast<char>(c);
  }
  size_t first = 0;
  while (first < out.size() && (IsBlank(out[first]) || out[first] == '.')) ++first;
  size_t last = out.size();
  while (last > first && IsBlank(out[last - 1])) --last;
  return out.substr(first, last - first);
}

bool TitleTextIsEmpty(const std::string& Text) {
  for (char c : Text)
    if (!IsBlank(c) && c != '-') return false;
  return true;
}

std::string TargetBaseName(TNamingRule Rule, const std::string& SourcePath,
                           const std::string& TitleText, size_t Index) {
  const std::string original = StemOf(FileNamePart(SourcePath));
  if (Rule == TNamingRule::nrOriginal) return original;
  // A title text of only blanks and dashes, or one that cleaning empties, falls back to the
  // source's stem in both title rules.
  std::string title = TitleTextIsEmpty(TitleText) ? std::string() : SafeFileName(TitleText);
  if (title.empty()) title = original;
  if (Rule == TNamingRule::nrNumbered) return "[" + std::to_string(Index) + "] " + title;
  return title;
}

std::string JoinTargetPath(const std::string& Folder, const std::string& Base,
                           const std::string& Extension) {
  // With 248 bytes left after the suffix room, ".flac" leaves 243 for the base; min keeps room at
  // 0 instead of wrapping when an extension is longer than 248 bytes.
  const size_t room = kNameMax - kSuffixRoom - std::min(Extension.size(), kNameMax - kSuffixRoom);
  const std::string name = Base.substr(0, Utf8PrefixLength(Base, room)) + Extension;
  if (Folder.empty()) return name;
  if (Folder.back() == '/') return Folder + name;
  return Folder + "/" + name;
}

std::string NumberedVariant(const std::string& Path, int N) {
  // folderEnd keeps its trailing '/', so "/m/a.mp3" with N=2 gives "/m/a (2).mp3"; a name ".x" has
  // no extension and gives ".x (2)".
  const std::string folderEnd = Path.substr(0, Path.size() - FileNamePart(Path).size());
  const std::string name = FileNamePart(Path);
  const std::string stem = StemOf(name);
  const std::string ext = name.substr(stem.size());
  return folderEnd + stem + " (" + std::to_string(N) + ")" + ext;
}

}  // namespace zelvo
