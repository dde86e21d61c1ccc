/*
 * Turns an ilst's items into UTF-8 texts of TMetadata. ReadItemList maps each item's code to a
 * field, and skips unknown codes without reading them. ReadData loads the payload of the item's
 * first data child, whose low 24 bits of the first word give the type. The value starts 8 bytes
 * in. Text converts it by type, while gnre and trkn are binary and decoded here.
 */
#include "ItemList.h"

#include <vector>

#include "ByteView.h"
#include "GenreNames.h"

namespace zelvo::mp4 {

namespace {

// A text item beyond this is damage or an attack, not a title; it is left out.
constexpr uint64_t kLargestItem = 16 << 20;

// Type codes of a data box's first word.
constexpr uint32_t kUtf8 = 1;
constexpr uint32_t kUtf16 = 2;
constexpr uint32_t kSignedInteger = 21;
constexpr uint32_t kUnsignedInteger = 22;

void AppendUtf8(std::string& Text, uint32_t CodePoint) {
  // U+00E9 becomes 0xC3 0xA9.
  if (CodePoint < 0x80) {
    Text += static_cast<char>(CodePoint);
  } else if (CodePoint < 0x800) {
    Text += static_cast<char>(0xC0 | CodePoint >> 6);
    Text += static_cast<char>(0x80 | (CodePoint & 0x3F));
  } else if (CodePoint < 0x10000) {
    Text += static_cast<char>(0xE0 | CodePoint >> 12);
    Text += static_cast<char>(0x80 | (CodePoint >> 6 & 0x3F));
    Text += static_cast<char>(0x80 | (CodePoint & 0x3F));
  } else {
    Text += static_cast<char>(0xF0 | CodePoint >> 18);
    Text += static_cast<char>(0x80 | (CodePoint >> 12 & 0x3F));
    Text += static_cast<char>(0x80 | (CodePoint >> 6 & 0x3F));
    Text += static_cast<char>(0x80 | (CodePoint & 0x3F));
  }
}

// Big-endian UTF-16; a lone surrogate becomes U+FFFD.
std::string FromUtf16(std::span<const uint8_t> Bytes) {
  std::string text;
  // A trailing odd byte is dropped by this bound.
  for (size_t i = 0; i + 1 < Bytes.size(); i += 2) {
    uint32_t unit = static_cast<uint32_t>(Bytes[i]) << 8 | Bytes[i + 1];
    // A high surrogate joins the next unit when it is low: D83D DE00 gives U+1F600.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < Bytes.size()) {
      const uint32_t low = static_cast<uint32_t>(Bytes[i + 2]) << 8 | Bytes[i + 3];
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // Only unpaired surrogates reach here.
    if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
    AppendUtf8(text, unit);
  }
  return text;
}

std::string Integer(std::span<const uint8_t> Bytes, bool Signed) {
  // An empty value or one over 8 bytes gives "".
  if (Bytes.empty() || Bytes.size() > 8) return {};
  uint64_t value = 0;
  for (const uint8_t b : Bytes) value = value << 8 | b;
  // Sign extension of short values: one byte 0xFF gives -1.
  if (Signed && Bytes.size() < 8 && (Bytes[0] & 0x80) != 0) value |= ~uint64_t{0} << (Bytes.size() * 8);
  return Signed ? std::to_string(static_cast<int64_t>(value)) : std::to_string(value);
}

std::string Text(uint32_t Type, std::span<const uint8_t> Value) {
  switch (Type) {
    case kUtf16: return FromUtf16(Value);
    case kSignedInteger: return Integer(Value, true);
    case kUnsignedInteger: return Integer(Value, false);
    case kUtf8:
    default: return std::string(Value.begin(), Value.end());  // no type given is UTF-8 too
  }
}

// The payload of an item's first data box: its type and its value.
bool ReadData(TSource& Source, const TBox& Item, uint32_t& Type, std::vector<uint8_t>& Payload) {
  bool found = false;
  ForEachChild(Source, Item, 0, [&](const TBox& child) {
    if (child.Type != FourCC("data")) return true;
    // The payload must hold the 8 bytes before the value; the first data box ends the search even
    // when it is not read.
    found = child.End != kUnknownEnd && child.PayloadSize() >= 8 &&
            Source.ReadBlock(child.PayloadStart, child.PayloadSize(), kLargestItem, Payload);
    return false;
  });
  if (!found) return false;
  // Payload holds at least 8 bytes here, so this read is in bounds.
  Type = BigEndian32(Payload.data()) & 0x00FFFFFF;
  return true;
}

}  // namespace

void ReadItemList(TSource& Source, const TBox& ItemList, TMetadata& Metadata) {
  ForEachChild(Source, ItemList, 0, [&](const TBox& item) {
    std::string* field = nullptr;
    switch (item.Type) {
      // The codes after "\xA9" are split as literals where the next letter is a hex digit, so it
      // is not read into the escape.
      case FourCC("\xA9nam"): field = &Metadata.Title; break;
      case FourCC("\xA9" "ART"): field = &Metadata.Artist; break;
      case FourCC("\xA9" "alb"): field = &Metadata.Album; break;
      case FourCC("\xA9" "day"): field = &Metadata.Date; break;
      // The text and the numeric genre both fill Genre; the later item in the list wins.
      case FourCC("\xA9gen"):
      case FourCC("gnre"): field = &Metadata.Genre; break;
      case FourCC("trkn"): field = &Metadata.Track; break;
      default: return true;
    }
    uint32_t type = 0;
    std::vector<uint8_t> payload;
    // An item without readable data leaves its field as it was.
    if (!ReadData(Source, item, type, payload)) return true;
    const std::span<const uint8_t> value = std::span<const uint8_t>(payload).subspan(8);
    if (item.Type == FourCC("gnre")) {
      // The ID3v1 number plus one, in 16 bits.
      const char* name = value.size() >= 2 ? GenreName(static_cast<uint32_t>(value[0]) << 8 | value[1]) : nullptr;
      // An unknown genre number also leaves the field unchanged.
      if (name != nullptr) *field = name;
    } else if (item.Type == FourCC("trkn")) {
      // Reserved 16 bits, the number, the count of tracks.
      if (value.size() >= 4) *field = std::to_string(static_cast<uint32_t>(value[2]) << 8 | value[3]);
    } else {
      *field = Text(type, value);
    }
    return true;
  });
}

}  // namespace zelvo::mp4
