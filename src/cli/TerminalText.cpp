/*
 * EscapeControls rewrites control bytes, DEL and the backslash as escapes. TWriteCheck keeps only
 * the first failed flush of a standard stream for the final message.
 */
#include "TerminalText.h"

#include <cerrno>
#include <cstring>

namespace zelvo::cli {

std::string EscapeControls(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 upward pass unchanged, so UTF-8 names stay readable.
    if (b >= 0x20 && b != 0x7F && b != '\\') {
      out += c;
      continue;
    }
    switch (b) {
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char octal[8];
        // Any other control byte becomes three octal digits; ESC (27) gives "\033".
        std::snprintf(octal, sizeof octal, "\\%03o", b);
        out += octal;
      }
    }
  }
  return out;
}

void TWriteCheck::Flush(std::FILE* Stream) {
  // Cleared first, so a failure that sets no errno is recorded as EIO.
  errno = 0;
  const bool failed = std::fflush(Stream) == EOF || std::ferror(Stream) != 0;
  // Later failures leave the first one's errno and stream untouched.
  if (!failed || FErrno != 0) return;
  FErrno = errno != 0 ? errno : EIO;
  FStream = Stream;
}

std::string TWriteCheck::Message() const {
  return std::string(FStream == stderr ? "standard error" : "standard output") + ": " + std::strerror(FErrno);
}

}  // namespace zelvo::cli
