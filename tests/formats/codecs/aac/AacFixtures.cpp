/*
 * Makes AAC test inputs and referees by running tools through the shell: ffmpeg encodes a sine
 * tone mixed with seeded noise, faad decodes a file to raw PCM, and ffprobe reports one value.
 * Find searches a byte buffer for a pattern.
 */
#include "AacFixtures.h"

#include <algorithm>
#include <cstdio>

#include "Subprocess.h"
#include "TestFiles.h"

namespace zelvo::testing {

bool MakeAac(const std::string& Path, const AacSource& Source, const std::string& Extra) {
  char filter[256];
  // %g keeps the seconds short, e.g. 1.5 becomes "1.5" and 30.0 becomes "30".
  std::snprintf(filter, sizeof(filter),
                "sine=f=440:r=%d:d=%g[a];anoisesrc=r=%d:d=%g:a=0.05:s=7[b];[a][b]amix=inputs=2",
                Source.rate, Source.seconds, Source.rate, Source.seconds);
  const std::string command = "ffmpeg -nostdin -v error -y -filter_complex " + Q(filter) + " -ac " +
                              std::to_string(Source.channels) + " -ar " + std::to_string(Source.rate) +
                              " -c:a aac -b:a 128k " + Extra + " " + Q(Path);
  return Sh(command);
}

std::vector<uint8_t> FaadPcm(const std::string& Path) {
  const std::string raw = Path + ".faad.raw";
  // A faad failure gives an empty vector, which callers check with
  // ASSERT_FALSE(reference.empty()).
  if (!Sh("faad -q -f 2 -b 1 -o " + Q(raw) + " " + Q(Path)))
    return {};
  return ReadFileBytes(raw);
}

std::string ProbeValue(const std::string& Path, const std::string& Entry) {
  std::string text = ShText("ffprobe -v error -select_streams a:0 -show_entries " + Q(Entry) +
                            " -of default=nw=1:nk=1 " + Q(Path));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

size_t Find(const std::vector<uint8_t>& Bytes, const std::vector<uint8_t>& Needle, size_t From) {
  // A start past the end gives npos rather than an iterator beyond Bytes.
  if (From > Bytes.size()) return std::string::npos;
  const auto it = std::search(Bytes.begin() + static_cast<std::ptrdiff_t>(From), Bytes.end(), Needle.begin(), Needle.end());
  return it == Bytes.end() ? std::string::npos : static_cast<size_t>(it - Bytes.begin());
}

}  // namespace zelvo::testing
