#pragma once
// The target formats of the format list and the source types the run can read.
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

enum class TTargetFormat { tfMP3, tfWAV, tfWMA, tfOGG, tfFLAC };

// The format list's items: "MP3", "WAV", "WMA", "OGG", "FLAC".
std::optional<TTargetFormat> TargetFormatFromText(const std::string& Text);
std::string TargetFormatText(TTargetFormat Format);
// ".mp3", ".wav", ".wma", ".ogg", ".flac".
std::string TargetExtension(TTargetFormat Format);
// The format a target file name asks for by its extension (any letter case).
std::optional<TTargetFormat> TargetFormatFromPath(const std::string& Path);

// Why files cannot be written in Format right now ("" when they can): a codec library or
// the Windows Media runtime that cannot be loaded.
std::string TargetFormatProblem(TTargetFormat Format);

// The source extensions the run has a reader for, lower-case with the point.
const std::vector<std::string>& ReadableExtensions();
bool IsReadableExtension(const std::string& LowerExtension);

}  // namespace zelvo
