#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo {

// The process-wide "ANSI" code page: the 8-bit text encoding that tag values of ANSI kind
// and fixed-width tag fields use. It is chosen once, on first use: ZELVO_ANSI_CODEPAGE when
// set and known to iconv (e.g. "CP1251"), else the codeset of the user's locale, where the
// plain C/POSIX locale counts as UTF-8. Every conversion between it and UTF-16 lives here.

// The iconv name of the chosen code page (e.g. "UTF-8", "CP1251").
const std::string& AnsiCodePageName();

// True when every character of the code page is one byte (CP1251, ISO-8859-1, ...); false
// for multibyte pages such as UTF-8.
bool AnsiCodePageIsSingleByte();

// UTF-16 to the code page; a character the page cannot hold becomes '?'.
std::string WideToAnsi(std::u16string_view text);

// Code page to UTF-16; bytes that form no character become U+FFFD.
std::u16string AnsiToWide(std::string_view text);

// The length of the longest prefix of text that is at most maxBytes long and does not end
// inside a multibyte character (for fixed-width byte fields).
size_t AnsiPrefixLength(std::string_view text, size_t maxBytes);

// True when the bytes are well-formed text in the code page.
bool IsValidAnsi(std::string_view text);

// UTF-8 and ISO-8859-1 forms, independent of the code page. Ill-formed input becomes
// U+FFFD; characters beyond U+00FF have no Latin-1 form (Utf16ToLatin1 then returns false).
std::string Utf16ToUtf8(std::u16string_view text);
// The length of the longest prefix of UTF-8 text that is at most maxBytes long and does not
// end inside a character.
size_t Utf8PrefixLength(std::string_view text, size_t maxBytes);
std::u16string Utf8ToUtf16(std::string_view text);
std::u16string Latin1ToUtf16(std::string_view text);
bool Utf16ToLatin1(std::u16string_view text, std::string& out);

}  // namespace zelvo
