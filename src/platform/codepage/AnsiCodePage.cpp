/*
 * Picks the process's ANSI code page once and converts between it and UTF-16. A UTF-8 page is
 * converted by hand and any other page through iconv. Page() chooses the page lazily and caches
 * its name and whether it is UTF-8 or single-byte, and the page-dependent functions all read it
 * there. Converter owns one iconv descriptor for the length of one call, so no conversion state is
 * shared between calls. The page-independent UTF-8 helpers also serve as the fallback when iconv
 * cannot open the page.
 */
#include "AnsiCodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelvo {
namespace {

// The explicit LE/BE name makes iconv write no byte-order mark. Its UTF-16 bytes then map straight
// onto native char16_t memory, both when reading u16string data and when copying units out.
constexpr const char* kUtf16Name = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// One iconv descriptor, closed with its owner.
class Converter {
 public:
  // iconv_open reports failure as (iconv_t)-1, which ok() tests. The destructor closes only a
  // descriptor that opened, and copying is deleted so it is closed once.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

bool IconvKnows(const std::string& name) {
  Converter c(kUtf16Name, name.c_str());
  return c.ok();
}

// Case, '-' and '_' are ignored, so "utf-8", "UTF_8" and "utf8" all become "UTF8".
bool NameIsUtf8(const std::string& name) {
  std::string n;
  for (char ch : name) {
    if (ch == '-' || ch == '_') continue;
    n += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
  }
  return n == "UTF8";
}

std::string ChooseCodePage() {
  if (const char* env = std::getenv("ZELVO_ANSI_CODEPAGE"); env != nullptr && *env != '\0') {
    // Any UTF-8 spelling is returned as "UTF-8", the exact name Page() tests for. A set name that
    // iconv does not know falls through to the locale.
    if (NameIsUtf8(env)) return "UTF-8";
    if (IconvKnows(env)) return env;
  }
  // The user's locale, read without touching the process's global locale.
  std::string codeset;
  // An empty locale name takes LC_CTYPE from the environment. If that fails, codeset stays empty
  // and UTF-8 is chosen below.
  if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    if (const char* cs = nl_langinfo_l(CODESET, loc)) codeset = cs;
    freelocale(loc);
  }
  // The plain C/POSIX locale reports ASCII; current Linux programs treat it as UTF-8.
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || NameIsUtf8(codeset) ||
      !IconvKnows(codeset))
    return "UTF-8";
  return codeset;
}

struct CodePage {
  std::string name;
  bool utf8 = false;
  bool singleByte = false;
};

// Feeds each byte 0x80–0xFF alone, resetting the converter first. EINVAL means the byte starts a
// longer character, so the page is multibyte. A byte the page leaves undefined fails with EILSEQ
// and does not count. A page iconv cannot open counts as not single-byte.
bool DetectSingleByte(const std::string& name) {
  Converter c(kUtf16Name, name.c_str());
  if (!c.ok()) return false;
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    char* inp = &in;
    size_t inLeft = 1;
    char out[16];
    char* outp = out;
    size_t outLeft = sizeof out;
    iconv(c.get(), nullptr, nullptr, nullptr, nullptr);
    // A lead byte of a multibyte page is an incomplete character on its own.
    if (iconv(c.get(), &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) && errno == EINVAL)
      return false;
  }
  return true;
}

// Chosen on the first call, with thread-safe static initialization, and never again. Later changes
// to the variable or the locale are not seen.
const CodePage& Page() {
  static const CodePage page = [] {
    CodePage p;
    p.name = ChooseCodePage();
    p.utf8 = p.name == "UTF-8";
    p.singleByte = !p.utf8 && DetectSingleByte(p.name);
    return p;
  }();
  return page;
}

// Example: U+00E9 is 233. 0xC0|(233>>6) is 0xC3 and 0x80|(233&0x3F) is 0xA9, giving C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Example: U+1F600 less 0x10000 is 0xF600. 0xD800+(0xF600>>10) is 0xD83D and 0xDC00+(0xF600&0x3FF)
// is 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one UTF-8 character at text[i]; returns its length, 0 when ill-formed.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and UTF-16
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

const std::string& AnsiCodePageName() { return Page().name; }

bool AnsiCodePageIsSingleByte() { return Page().singleByte; }

size_t Utf8PrefixLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // text[maxBytes] is the first byte left out. While it is a continuation byte, the cut would
  // split a character, so n backs off to that character's lead byte. Example: "é" is C3 A9; with
  // maxBytes 1, text[1] is A9, so 0 is returned.
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // Example: D83D DE00 gives 0x10000+(0x3D<<10)+0x200, which is U+1F600. A lone surrogate
    // becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8(text, i, cp);
    // Each byte of an ill-formed sequence gets its own U+FFFD, since the scan moves on by one
    // byte.
    if (len == 0) {
      out += u'\uFFFD';
      ++i;
    } else {
      AppendUtf16(out, cp);
      i += len;
    }
  }
  return out;
}

std::u16string Latin1ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char ch : text) out += static_cast<char16_t>(static_cast<unsigned char>(ch));
  return out;
}

bool Utf16ToLatin1(std::u16string_view text, std::string& out) {
  // On false, out holds the units before the first one above U+00FF.
  out.clear();
  for (char16_t ch : text) {
    if (ch > 0xFF) return false;
    out += static_cast<char>(ch);
  }
  return true;
}

std::string WideToAnsi(std::u16string_view text) {
  const CodePage& page = Page();
  if (page.utf8 || text.empty()) return Utf16ToUtf8(text);
  // Converted piecewise so a character the page lacks becomes '?' and the rest survives.
  std::string out;
  Converter c(page.name.c_str(), kUtf16Name);
  if (!c.ok()) return Utf16ToUtf8(text);
  const char* bytes = reinterpret_cast<const char*>(text.data());
  const size_t n = text.size() * 2;
  size_t pos = 0;
  std::vector<char> buf(n * 4 + 16);
  while (pos < n) {
    char* inp = const_cast<char*>(bytes + pos);
    size_t inLeft = n - pos;
    char* outp = buf.data();
    size_t outLeft = buf.size();
    // Even when iconv stops with an error, it advances inp past what it converted. So pos always
    // marks the first unconverted byte, and the output so far is kept.
    const size_t r = iconv(c.get(), &inp, &inLeft, &outp, &outLeft);
    const int err = errno;
    out.append(buf.data(), buf.size() - outLeft);
    pos = static_cast<size_t>(inp - bytes);
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    out += '?';
    if (err != EILSEQ) break;  // incomplete surrogate pair at the end
    // EILSEQ means the character at pos has no form in the page. Its two units, or four bytes for
    // a surrogate pair, are skipped, and the state is reset so conversion resumes at the next
    // character.
    const char16_t unit = text[pos / 2];
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && pos / 2 + 1 < text.size() &&
                      text[pos / 2 + 1] >= 0xDC00 && text[pos / 2 + 1] <= 0xDFFF;
    pos += pair ? 4 : 2;
    iconv(c.get(), nullptr, nullptr, nullptr, nullptr);
  }
  char* outp = buf.data();
  size_t outLeft = buf.size();
  // A call with no input writes whatever sequence returns a stateful page to its initial state.
  iconv(c.get(), nullptr, nullptr, &outp, &outLeft);
  out.append(buf.data(), buf.size() - outLeft);
  return out;
}

std::u16string AnsiToWide(std::string_view text) {
  const CodePage& page = Page();
  if (page.utf8 || text.empty()) return Utf8ToUtf16(text);
  std::u16string out;
  Converter c(kUtf16Name, page.name.c_str());
  if (!c.ok()) return Utf8ToUtf16(text);
  size_t pos = 0;
  std::vector<char> buf(text.size() * 4 + 16);
  while (pos < text.size()) {
    char* inp = const_cast<char*>(text.data() + pos);
    size_t inLeft = text.size() - pos;
    char* outp = buf.data();
    size_t outLeft = buf.size();
    const size_t r = iconv(c.get(), &inp, &inLeft, &outp, &outLeft);
    const int err = errno;
    const size_t produced = buf.size() - outLeft;
    // Each pair of bytes is copied as one native char16_t.
    for (size_t k = 0; k + 2 <= produced; k += 2) {
      char16_t unit;
      std::memcpy(&unit, buf.data() + k, 2);
      out += unit;
    }
    pos = static_cast<size_t>(inp - text.data());
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    out += u'\uFFFD';
    if (err != EILSEQ) break;  // the text ends inside a character
    // The byte at pos starts no character. U+FFFD stands for that one byte and conversion resumes
    // after it.
    ++pos;
    iconv(c.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

bool IsValidAnsi(std::string_view text) {
  const CodePage& page = Page();
  if (page.utf8) {
    for (size_t i = 0; i < text.size();) {
      char32_t cp;
      const size_t len = DecodeUtf8(text, i, cp);
      if (len == 0) return false;
      i += len;
    }
    return true;
  }
  Converter c(kUtf16Name, page.name.c_str());
  if (!c.ok()) return false;
  // The buffer is sized so one call converts the whole text. An invalid sequence (EILSEQ) or a
  // character cut off at the end (EINVAL) gives -1, hence false. Empty text is valid.
  std::vector<char> buf(text.size() * 4 + 16);
  char* inp = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* outp = buf.data();
  size_t outLeft = buf.size();
  return iconv(c.get(), &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);
}

size_t AnsiPrefixLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  const CodePage& page = Page();
  if (page.singleByte) return maxBytes;
  if (page.utf8) {
    size_t cut = maxBytes;
    // Back off over continuation bytes to the start of the character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
  }
  // Other multibyte pages: walk the character boundaries one character at a time.
  Converter c("UTF-32LE", page.name.c_str());
  if (!c.ok()) return maxBytes;
  size_t pos = 0;
  while (pos < maxBytes) {
    char* inp = const_cast<char*>(text.data() + pos);
    size_t inLeft = text.size() - pos;
    char out[4];
    char* outp = out;
    size_t outLeft = sizeof out;
    iconv(c.get(), &inp, &inLeft, &outp, &outLeft);
    size_t next = static_cast<size_t>(inp - text.data());
    if (next == pos) next = pos + 1;  // a byte that forms no character counts alone
    // Example: maxBytes 3 with 2-byte characters. pos goes from 0 to 2, the next character ends at
    // 4 > 3, so 2 is returned.
    if (next > maxBytes) break;
    pos = next;
  }
  return pos;
}

}  // namespace zelvo
