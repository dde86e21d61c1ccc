#include "TextCap.h"

#include <string>

namespace zelvo {

TTagValue CapTagText(const TTagValue& Value, bool& Shortened) {
  Shortened = false;
  if (Value.Kind() == TTagValueKind::AnsiText && Value.AnsiText().size() > kTagTextLimitBytes) {
    const std::string& text = Value.AnsiText();
    size_t end = kTagTextLimitBytes;
    // Not inside a UTF-8 sequence (a single-byte code page loses at most three characters).
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) --end;
    Shortened = true;
    return TTagValue(text.substr(0, end));
  }
  if (Value.Kind() == TTagValueKind::WideText && Value.WideText().size() * 2 > kTagTextLimitBytes) {
    const std::u16string& text = Value.WideText();
    size_t end = kTagTextLimitBytes / 2;
    if (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;  // a pair stays whole
    Shortened = true;
    return TTagValue(text.substr(0, end));
  }
  return Value;
}

}  // namespace zelvo
