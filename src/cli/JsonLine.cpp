#include "JsonLine.h"

#include <cstdint>
#include <cstdio>

namespace zelvo::cli {

namespace {

// The length of the valid UTF-8 sequence at Text[i], 0 when there is none.
size_t Utf8Length(const std::string& Text, size_t i) {
  const auto b = static_cast<uint8_t>(Text[i]);
  size_t len = 0;
  uint32_t min = 0;
  if (b < 0x80) return 1;
  // The lead byte gives both the length and the smallest code point that length may encode, so
  // overlong forms fail; e.g. C0 80 decodes to 0, below 0x80, and returns 0.
  if ((b & 0xE0) == 0xC0) len = 2, min = 0x80;
  else if ((b & 0xF0) == 0xE0) len = 3, min = 0x800;
  else if ((b & 0xF8) == 0xF0) len = 4, min = 0x10000;
  else return 0;
  if (i + len > Text.size()) return 0;
  // 0x7F >> len keeps the lead byte's payload bits: 5 for length 2, 4 for length 3, 3 for length
  // 4.
  uint32_t cp = b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<uint8_t>(Text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

const char* StatusText(TFileOutcome Outcome) {
  switch (Outcome) {
    case TFileOutcome::foConverted: return "converted";
    case TFileOutcome::foFailed: return "failed";
    case TFileOutcome::foSkipped: return "skipped";
    case TFileOutcome::foStopped: return "stopped";
  }
  return "failed";
}

}  // namespace

std::string JsonString(const std::string& Text) {
  std::string out = "\"";
  for (size_t i = 0; i < Text.size();) {
    const char c = Text[i];
    const size_t len = Utf8Length(Text, i);
    // Only the one bad byte is replaced and scanning resumes at the next byte, so a valid sequence
    // right after it is kept.
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (len > 1) {
      out.append(Text, i, len);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(static_cast<uint8_t>(c)));
      out += esc;
    } else {
      out += c;
    }
    i += len;
  }
  return out + "\"";
}

std::string JsonList(const std::vector<std::string>& Items) {
  std::string out = "[";
  for (size_t i = 0; i < Items.size(); ++i) out += (i == 0 ? "" : ", ") + JsonString(Items[i]);
  return out + "]";
}

std::string JsonResultLine(const TFileResult& Result, size_t Index) {
  char seconds[32];
  // Three decimals, e.g. 1.23456 is written as 1.235.
  std::snprintf(seconds, sizeof seconds, "%.3f", Result.Seconds);
  // Only a converted file, or the existing file a skipped one left alone, is on disk.
  const bool targetExists =
      Result.Outcome == TFileOutcome::foConverted || Result.Outcome == TFileOutcome::foSkipped;
  // An empty error or warning becomes null, and so does a target that is empty or not on disk.
  return "{\"index\": " + std::to_string(Index) + ", \"source\": " + JsonString(Result.Source) +
         ", \"target\": " + (Result.Target.empty() || !targetExists ? std::string("null") : JsonString(Result.Target)) +
         ", \"status\": \"" + StatusText(Result.Outcome) + "\"" +
         ", \"error\": " + (Result.Error.empty() ? std::string("null") : JsonString(Result.Error)) +
         ", \"warning\": " + (Result.Warning.empty() ? std::string("null") : JsonString(Result.Warning)) +
         ", \"seconds\": " + seconds + ", \"dropped\": " + JsonList(Result.Dropped) + "}";
}

}  // namespace zelvo::cli
