#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

// The texts of one file-list entry, built from what the probe read.

// Whole seconds as minutes and seconds: 0 → "0:00", 61 → "1:01", 3725 → "62:05" (no hours).
std::string FormatDuration(int64_t seconds);

// "MP3 - 320 kbps [9 Mb]": the extension of the file name (from its last point; empty when
// there is none) upper-cased, the bitrate, and the whole mebibytes of the size.
std::string FormatTypeText(const std::string& path, uint32_t bitrateKbps, int64_t sizeBytes);

// "Artist - Title", the artist being the first lead artist, or the band when there is none.
std::string FormatTitleText(const std::vector<std::string>& leadArtists, const std::string& band,
                            const std::string& title);

// The extension of a path from the last point of its file name, point included; "" if none.
std::string FileExtension(const std::string& path);

}  // namespace zelvo
