#pragma once
// How a run names its targets: the folder, the base name chosen by the naming rule, the
// target's extension, and the repairs that keep a name usable on the file system.
#include <cstddef>
#include <string>

namespace zelvo {

// The naming controls: "Исходное имя", or "Свой выбор" with "Исполнитель - Название" or
// "[Номер] Исполнитель - Название".
enum class TNamingRule { nrOriginal, nrArtistTitle, nrNumbered };

// The file name part of a path (after the last '/').
std::string FileNamePart(const std::string& Path);

// The folder part of a path without a trailing '/', "/" for the root and "." for a bare name.
std::string FolderPart(const std::string& Path);

// The extension of the file name part, from its last point, lower-cased (ASCII), point
// included; "" when the name has no point or only a leading one.
std::string LowerExtension(const std::string& Path);

// The name without its extension (a leading point does not start an extension).
std::string StemOf(const std::string& Name);

// A name built from tag text made safe to create: '/' becomes '_', control characters
// go, blanks at both ends go, and leading points go (so the name is never "." or "..",
// nor hidden). May return "".
std::string SafeFileName(const std::string& Text);

// Whether an entry's title text holds neither an artist nor a title (" - ", blanks).
bool TitleTextIsEmpty(const std::string& Text);

// The base name of a target before its extension:
//   nrOriginal    the source's file name without its extension
//   nrArtistTitle the entry's title text made safe
//   nrNumbered    "[" Index "] " and the title text made safe
// A title text without an artist or a title, or one that nothing usable is left of,
// falls back to the source's name, so untagged files do not all get one name.
std::string TargetBaseName(TNamingRule Rule, const std::string& SourcePath,
                           const std::string& TitleText, size_t Index);

// Folder + "/" + base + extension, with the base cut (never inside a UTF-8 character) so
// the name, with room for a " (9999)" suffix, fits the file system's 255-byte limit.
std::string JoinTargetPath(const std::string& Folder, const std::string& Base,
                           const std::string& Extension);

// "name (N).ext" for a path "name.ext".
std::string NumberedVariant(const std::string& Path, int N);

}  // namespace zelvo
