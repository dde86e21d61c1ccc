#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zelvo {

enum class TTagValueKind { Empty, Int8, UInt8, Int16, UInt16, Int32, UInt32, AnsiText, WideText };

// A tag value: empty, an 8/16/32-bit signed or unsigned integer, an 8-bit text in the ANSI
// code page (std::string) or a UTF-16 text (std::u16string). Constructed implicitly from
// those types, so `tags.SetValue("title", u"Song")` stores wide text and
// `tags.SetValue("genre", uint8_t{17})` an unsigned 8-bit number.
class TTagValue {
 public:
  TTagValue() = default;
  TTagValue(int8_t v) : v_(v) {}
  TTagValue(uint8_t v) : v_(v) {}
  TTagValue(int16_t v) : v_(v) {}
  TTagValue(uint16_t v) : v_(v) {}
  TTagValue(int32_t v) : v_(v) {}
  TTagValue(uint32_t v) : v_(v) {}
  TTagValue(std::string v) : v_(std::move(v)) {}
  TTagValue(const char* v) : v_(std::string(v)) {}
  TTagValue(std::u16string v) : v_(std::move(v)) {}
  TTagValue(const char16_t* v) : v_(std::u16string(v)) {}
  TTagValue(bool) = delete;
  TTagValue(char) = delete;

  TTagValueKind Kind() const { return static_cast<TTagValueKind>(v_.index()); }
  bool IsEmpty() const { return Kind() == TTagValueKind::Empty; }
  bool IsInteger() const;
  bool IsText() const { return Kind() == TTagValueKind::AnsiText || Kind() == TTagValueKind::WideText; }

  // The number of an integer value; 0 for other kinds.
  int64_t IntegerValue() const;
  // The text of a text value of that kind; empty for other kinds.
  const std::string& AnsiText() const;
  const std::u16string& WideText() const;

  // Equality by value: two empty values are equal, an empty value equals nothing else (not
  // even an empty text); other kinds compare after conversion (numbers by value, texts as
  // UTF-16, a number and a text by the text's decimal value when it has one).
  friend bool operator==(const TTagValue& a, const TTagValue& b);

 private:
  std::variant<std::monostate, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, std::string, std::u16string> v_;
};

// The record that holds one key's value.
struct TTagValueInfo {
  TTagValue Value;
};

// A whole text read as a decimal integer (optional sign, digits only); nothing otherwise.
std::optional<int64_t> ParseDecimal(std::string_view text);
std::optional<int64_t> ParseDecimal(std::u16string_view text);

}  // namespace zelvo
