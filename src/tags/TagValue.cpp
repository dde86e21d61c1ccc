/*
 * Parses decimal integers and compares tag values held as a variant of empty, six integer widths,
 * ANSI text and UTF-16 text. Equality unifies kinds before comparing: integers are widened to 64
 * bits, ANSI text is converted to UTF-16, and a text is read with ParseDecimal when it meets a
 * number.
 */
#include "TagValue.h"

#include <limits>

#include "AnsiCodePage.h"

namespace zelvo {
namespace {

template <typename Char>
std::optional<int64_t> ParseDecimalImpl(std::basic_string_view<Char> text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // An empty text, or a sign with no digits, gives nothing.
  if (i == text.size()) return std::nullopt;
  // Accumulated negatively so that the most negative 64-bit number parses too.
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const int digit = static_cast<int>(text[i] - '0');
    // This stops the next step from going below the minimum. It is exact because the negative
    // quotient truncates toward zero, which is the ceiling.
    if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // "9223372036854775808" accumulates to the minimum, which cannot be negated, so it fails;
    // "-9223372036854775808" returns it.
    if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

}  // namespace

std::optional<int64_t> ParseDecimal(std::string_view text) { return ParseDecimalImpl(text); }
std::optional<int64_t> ParseDecimal(std::u16string_view text) { return ParseDecimalImpl(text); }

bool TTagValue::IsInteger() const {
  switch (Kind()) {
    case TTagValueKind::Int8:
    case TTagValueKind::UInt8:
    case TTagValueKind::Int16:
    case TTagValueKind::UInt16:
    case TTagValueKind::Int32:
    case TTagValueKind::UInt32:
      return true;
    default:
      return false;
  }
}

int64_t TTagValue::IntegerValue() const {
  return std::visit(
      [](const auto& x) -> int64_t {
        using T = std::decay_t<decltype(x)>;
        // Monostate and both text types give 0.
        if constexpr (std::is_integral_v<T>)
          return static_cast<int64_t>(x);
        else
          return 0;
      },
      v_);
}

const std::string& TTagValue::AnsiText() const {
  // A value of another kind gets a reference to this shared empty string instead.
  static const std::string none;
  const auto* s = std::get_if<std::string>(&v_);
  return s ? *s : none;
}

const std::u16string& TTagValue::WideText() const {
  static const std::u16string none;
  const auto* s = std::get_if<std::u16string>(&v_);
  return s ? *s : none;
}

bool operator==(const TTagValue& a, const TTagValue& b) {
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  // Widths don't matter: Int8 -1 equals Int32 -1, and UInt8 255 equals Int16 255.
  if (a.IsInteger() && b.IsInteger()) return a.IntegerValue() == b.IntegerValue();
  if (a.IsText() && b.IsText()) {
    if (a.Kind() == b.Kind()) return a.v_ == b.v_;
    // Only the ANSI side is converted, so an ANSI text and a wide text with the same characters
    // compare equal.
    const std::u16string wa = a.Kind() == TTagValueKind::WideText ? a.WideText() : AnsiToWide(a.AnsiText());
    const std::u16string wb = b.Kind() == TTagValueKind::WideText ? b.WideText() : AnsiToWide(b.AnsiText());
    return wa == wb;
  }
  // A number and a text: equal only when the text is that number in decimal.
  const TTagValue& number = a.IsInteger() ? a : b;
  const TTagValue& text = a.IsInteger() ? b : a;
  // For example, UInt8 17 equals "17", "+17" and "017", but not " 17" or "17.0", which fail to
  // parse.
  const std::optional<int64_t> parsed = text.Kind() == TTagValueKind::WideText ? ParseDecimal(text.WideText())
                                                                               : ParseDecimal(text.AnsiText());
  return parsed && *parsed == number.IntegerValue();
}

}  // namespace zelvo
