/*
 * Builds the display texts of one list entry from probed values. Duration becomes minutes and
 * seconds. Type becomes the upper-cased extension, bitrate and whole mebibytes. The title line
 * puts an artist before the title. FormatTypeText takes its extension from FileExtension; the
 * other functions stand alone.
 */
#include "EntryTexts.h"

#include <cstdio>

namespace zelvo {

std::string FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t m = seconds / 60;
  const int64_t r = seconds % 60;
  char buf[48];
  // Only seconds below ten get a leading zero, picked by the format: 65 gives m=1, r=5, "1:05". A
  // negative input was clamped, so it prints "0:00".
  std::snprintf(buf, sizeof buf, r < 10 ? "%lld:0%lld" : "%lld:%lld", static_cast<long long>(m),
                static_cast<long long>(r));
  return buf;
}

std::string FileExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // A point before the last slash belongs to a folder, so "/a.b/c" yields an empty extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string FormatTypeText(const std::string& path, uint32_t bitrateKbps, int64_t sizeBytes) {
  std::string ext = FileExtension(path);
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The division truncates toward zero: 9,999,999 bytes is about 9.54 MiB, shown as "9 Mb".
  const auto mebibytes = static_cast<int64_t>(static_cast<double>(sizeBytes) / 1024 / 1024);
  return ext + " - " + std::to_string(bitrateKbps) + " kbps [" + std::to_string(mebibytes) + " Mb]";
}

std::string FormatTitleText(const std::vector<std::string>& leadArtists, const std::string& band,
                            const std::string& title) {
  const std::string& artist = leadArtists.empty() ? band : leadArtists.front();
  return artist + " - " + title;
}

}  // namespace zelvo
