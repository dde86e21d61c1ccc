/*
 * Converts loudness gains inside a property map between ReplayGain dB text and Opus R128 step
 * counts, for the track and album scopes, using a fixed 5 dB offset between the two references.
 * Both directions parse only the first value of a key and erase the form they convert from.
 */
#include "GainForms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace zelvo::tagtransfer {

namespace {

constexpr double kOpusReferenceOffsetDb = 5.0;  // 89 dB ReplayGain is -18 LUFS; Opus uses -23

// The leading number of a text ("-6.20 dB"), if it has one.
std::optional<double> LeadingNumber(const TagLib::String& Text) {
  // strtod reads the leading number and stops: "-6.20 dB" gives -6.2, "dB" parses nothing and
  // gives no value, and infinity or NaN is rejected.
  const std::string text = Text.to8Bit(true);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> FirstNumber(const TagLib::PropertyMap& Map, const char* Key) {
  const auto it = Map.find(Key);
  if (it == Map.end() || it->second.isEmpty()) return std::nullopt;
  return LeadingNumber(it->second.front());
}

}  // namespace

void ApplyOpusGains(TagLib::PropertyMap& Map, std::vector<std::string>& Dropped) {
  for (const char* scope : {"TRACK", "ALBUM"}) {
    const std::string gainKey = std::string("REPLAYGAIN_") + scope + "_GAIN";
    const std::string r128Key = std::string("R128_") + scope + "_GAIN";
    if (Map.contains(gainKey) && !Map.contains(r128Key)) {
      // For example, -6.20 dB becomes (-6.2 - 5) × 256 = -2867.2, rounded to -2867; the clamp
      // keeps extreme gains within 16 bits. A gain with no leading number is reported as dropped
      // instead.
      if (const std::optional<double> gain = FirstNumber(Map, gainKey.c_str())) {
        // A signed 16-bit count of 1/256 dB.
        const double steps = std::clamp(std::round((*gain - kOpusReferenceOffsetDb) * 256.0), -32768.0, 32767.0);
        Map.replace(r128Key, TagLib::StringList(TagLib::String::number(static_cast<int>(steps))));
      } else {
        Dropped.push_back(gainKey);
      }
    }
    // The ReplayGain gain is erased even when an R128 value was already present, so the map never
    // holds both.
    Map.erase(gainKey);
    const std::string peakKey = std::string("REPLAYGAIN_") + scope + "_PEAK";
    if (Map.contains(peakKey)) {
      Map.erase(peakKey);
      Dropped.push_back(peakKey);
    }
  }
  if (Map.contains("REPLAYGAIN_REFERENCE_LOUDNESS")) {
    Map.erase("REPLAYGAIN_REFERENCE_LOUDNESS");
    Dropped.push_back("REPLAYGAIN_REFERENCE_LOUDNESS");
  }
}

void ApplyReplayGains(TagLib::PropertyMap& Map) {
  for (const char* scope : {"TRACK", "ALBUM"}) {
    const std::string gainKey = std::string("REPLAYGAIN_") + scope + "_GAIN";
    const std::string r128Key = std::string("R128_") + scope + "_GAIN";
    const std::optional<double> steps = FirstNumber(Map, r128Key.c_str());
    if (steps && !Map.contains(gainKey)) {
      char text[32];
      // -2867 steps gives -2867 / 256 + 5 = -6.199…, written as "-6.20 dB".
      std::snprintf(text, sizeof text, "%.2f dB", *steps / 256.0 + kOpusReferenceOffsetDb);
      Map.replace(gainKey, TagLib::StringList(TagLib::String(text)));
    }
    // The R128 key is erased whether or not a ReplayGain value already existed.
    Map.erase(r128Key);
  }
}

}  // namespace zelvo::tagtransfer
