// The ID3v2 tag at the handle's position: header check, frame walk, and writing a
// version 4 tag in front of a file's contents.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "AnsiCodePage.h"
#include "BoundedId3v2.h"
#include "FileIo.h"
#include "Id3v2Tags.h"

namespace zelvo {
namespace {

constexpr size_t kHeaderSize = 10;
constexpr uint32_t kSynchsafeLimit = uint32_t{1} << 28;

struct Header {
  int version = 0;
  uint64_t totalLength = 0;  // header, tag body and footer
};

std::optional<Header> ParseHeader(const unsigned char* b) {
  if (std::memcmp(b, "ID3", 3) != 0 || b[4] == 255) return std::nullopt;
  const int version = b[3];
  const int flags = b[5];
  const bool flagsOk = (version == 2 && (flags & 0x3F) == 0) || (version == 3 && (flags & 0x1F) == 0) ||
                       (version == 4 && (flags & 0x0F) == 0);
  if (!flagsOk || b[6] >= 128 || b[7] >= 128 || b[8] >= 128 || b[9] >= 128) return std::nullopt;
  const uint32_t size = (uint32_t{b[6]} << 21) | (uint32_t{b[7]} << 14) | (uint32_t{b[8]} << 7) | b[9];
  return Header{version, kHeaderSize + size + ((flags & 0x10) != 0 ? 10 : 0)};
}

uint32_t BigEndian(const unsigned char* b, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
  return v;
}

// Whether a frame, padding or the tag's end can start at offset at.
bool PlausibleFrameStart(int fd, uint64_t at, uint64_t end) {
  if (at == end) return true;
  if (at > end) return false;
  unsigned char id[4] = {};
  const size_t n = static_cast<size_t>(std::min<uint64_t>(4, end - at));
  if (tagio::ReadAt(fd, id, n, at) != n) return false;
  const bool zeros = std::all_of(id, id + n, [](unsigned char c) { return c == 0; });
  const bool frameId = n == 4 && std::all_of(id, id + 4, [](unsigned char c) {
                         return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                       });
  return zeros || frameId;
}

// The data size of the frame whose header is b and whose data starts at pos. Version 4
// sizes are synchsafe, but some writers put a plain number there: a size that cannot be
// synchsafe is plain, and where the two readings differ the one after which a frame, the
// padding or the tag's end follows wins.
uint32_t FrameSize(const unsigned char* b, int version, int fd, uint64_t pos, uint64_t end) {
  if (version == 2) return BigEndian(b + 3, 3);
  const uint32_t plain = BigEndian(b + 4, 4);
  if (version != 4 || b[4] >= 128 || b[5] >= 128 || b[6] >= 128 || b[7] >= 128) return plain;
  const uint32_t synchsafe = (uint32_t{b[4]} << 21) | (uint32_t{b[5]} << 14) | (uint32_t{b[6]} << 7) | b[7];
  if (synchsafe == plain || PlausibleFrameStart(fd, pos + synchsafe, end)) return synchsafe;
  return PlausibleFrameStart(fd, pos + plain, end) ? plain : synchsafe;
}

// Text up to the first zero byte.
std::string_view ZeroTerminated(const unsigned char* p, size_t n) {
  const auto* s = reinterpret_cast<const char*>(p);
  return std::string_view(s, std::find(s, s + n, '\0') - s);
}

// UTF-16 up to the first zero character; a byte order mark picks the byte order
// (little-endian without one); an odd last byte pairs with a zero byte.
std::u16string Utf16Text(const unsigned char* p, size_t n) {
  bool bigEndian = false;
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    p += 2, n -= 2;
  } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    bigEndian = true;
    p += 2, n -= 2;
  }
  std::u16string out;
  for (size_t i = 0; i < n; i += 2) {
    const unsigned next = i + 1 < n ? p[i + 1] : 0;
    const auto ch = static_cast<char16_t>(bigEndian ? (p[i] << 8) | next : p[i] | (next << 8));
    if (ch == 0) break;
    out += ch;
  }
  return out;
}

// The length of a terminated description in the given encoding, terminator included.
size_t DescriptionLength(int encoding, const unsigned char* p, size_t n) {
  if (encoding == 1) {
    for (size_t i = 0; i + 1 < n; i += 2)
      if (p[i] == 0 && p[i + 1] == 0) return i + 2;
    return n;
  }
  const size_t len = ZeroTerminated(p, n).size();
  return len < n ? len + 1 : n;
}

// A text of encoding 0 is taken in the ANSI code page; bytes that form no text there are
// the ISO-8859-1 the frame declares.
TTagValue Latin1FrameText(std::string_view bytes) {
  if (IsValidAnsi(bytes)) return std::string(bytes);
  return WideToAnsi(Latin1ToUtf16(bytes));
}

// The value of a text frame's data (encoding byte first); nothing for an unknown encoding.
std::optional<TTagValue> DecodeText(int encoding, const unsigned char* p, size_t n) {
  switch (encoding) {
    case 0:
      return Latin1FrameText(ZeroTerminated(p, n));
    case 1:
      return TTagValue(Utf16Text(p, n));
    case 3:
      return TTagValue(Utf8ToUtf16(ZeroTerminated(p, n)));
    default:
      return std::nullopt;
  }
}

// The key of the current table that a frame id names; nothing for the comment frame and
// for ids outside the table.
const char* KeyForFrame(std::string_view id, bool newIds) {
  for (int f = 0; f < TId3v2Tags::FieldCount; ++f) {
    const auto field = static_cast<TId3v2Tags::TId3v2Field>(f);
    if (field == TId3v2Tags::TId3v2Field::Comment) continue;
    const char* key = TId3v2Tags::FieldId(field, newIds);
    if (id == key) return key;
  }
  return nullptr;
}

bool IsLinkKey(const char* key) { return std::strcmp(key, "WXXX") == 0 || std::strcmp(key, "WXX") == 0; }

// The bytes and encoding byte of a text to write.
struct EncodedText {
  unsigned char encoding = 0;
  std::string bytes;
};

EncodedText EncodeText(const TTagValue& value, const std::string& ansi, const std::u16string& wide, bool unicode) {
  if (unicode && value.Kind() == TTagValueKind::WideText) return {3, Utf16ToUtf8(wide)};
  // Encoding 0 declares ISO-8859-1. A single-byte ANSI page writes its own bytes (the
  // customary local-page tag); under a multibyte page the text is written as Latin-1 when
  // it fits and as UTF-8 otherwise, so no tool reads UTF-8 bytes as Latin-1.
  if (AnsiCodePageIsSingleByte()) return {0, ansi};
  const std::u16string asWide = AnsiToWide(ansi);
  EncodedText out;
  if (Utf16ToLatin1(asWide, out.bytes)) return out;
  return {3, Utf16ToUtf8(asWide)};
}

void PutSynchsafe(std::vector<unsigned char>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>((v >> (7 * (3 - i))) & 0x7F);
}

// Moves [0, length) up by shift. On failure puts back what was moved and returns false.
bool ShiftContentsUp(int fd, uint64_t length, uint64_t shift) {
  constexpr uint64_t kChunk = uint64_t{1} << 20;
  std::vector<char> buf(static_cast<size_t>(std::min(length, kChunk)));
  uint64_t end = length;  // [end, length) already lies at [end + shift, length + shift)
  while (end > 0) {
    const uint64_t n = std::min(end, kChunk);
    const uint64_t start = end - n;
    bool ok = tagio::ReadAt(fd, buf.data(), static_cast<size_t>(n), start) == n;
    if (ok) ok = tagio::WriteAt(fd, buf.data(), static_cast<size_t>(n), start + shift);
    if (!ok) {
      // The failed chunk's bytes are in buf in case a partial write reached them.
      tagio::WriteAt(fd, buf.data(), static_cast<size_t>(n), start);
      tagio::MoveBytes(fd, end + shift, end, length - end);
      return false;
    }
    end = start;
  }
  return true;
}

}  // namespace

bool TId3v2Tags::Presents(int Handle) {
  if (Handle == -1) return false;
  const auto pos = tagio::Position(Handle);
  if (!pos) return false;
  const auto size = tagio::Size(Handle);
  unsigned char header[kHeaderSize];
  const bool present = size && *size < tagio::kSizeLimit &&
                       tagio::ReadSome(Handle, header, kHeaderSize) == kHeaderSize && ParseHeader(header).has_value();
  tagio::SeekTo(Handle, *pos);
  return present;
}

namespace {

// The year at the head of an ID3v2.4 recording time ("2021-05-03T10:00" → "2021"); empty
// when the text does not begin with four digits.
std::string RecordingYear(const TTagValue& Value) {
  std::u16string text = Value.Kind() == TTagValueKind::WideText ? Value.WideText() : AnsiToWide(Value.AnsiText());
  if (text.size() < 4 || (text.size() > 4 && text[4] >= u'0' && text[4] <= u'9')) return {};
  std::string year;
  for (size_t i = 0; i < 4; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return {};
    year += static_cast<char>(text[i]);
  }
  return year;
}

}  // namespace

bool TId3v2Tags::ReadFromFile(int Handle) {
  if (!TAuTags::ReadFromFile(Handle)) return false;
  const auto start = tagio::Position(Handle);
  const auto size = tagio::Size(Handle);
  if (!start || !size || *size >= tagio::kSizeLimit) return false;
  unsigned char headerBytes[kHeaderSize];
  if (tagio::ReadSome(Handle, headerBytes, kHeaderSize) != kHeaderSize) return false;
  const std::optional<Header> header = ParseHeader(headerBytes);
  if (!header) return false;
  FNew = header->version != 2;

  // Every read below stays inside the tag, whatever the sizes in it say; a tag that claims
  // to reach past the end of the file is not walked at all.
  const uint64_t end = *start + header->totalLength;
  const size_t frameHeaderSize = header->version == 2 ? 6 : 10;
  const size_t idSize = header->version == 2 ? 3 : 4;
  uint64_t pos = *start + kHeaderSize;
  std::vector<unsigned char> data;
  // Version 4 keeps the year in the recording time (TDRC); it stands in for a year frame the
  // tag does not have, so converting a file tagged by current tools keeps its year.
  std::string recordingYear;
  bool yearFrame = false;
  while (end <= *size && pos < end) {
    unsigned char fh[10];
    if (end - pos < frameHeaderSize || tagio::ReadAt(Handle, fh, frameHeaderSize, pos) != frameHeaderSize) break;
    if (fh[0] < 'A' || fh[0] > 'Z') break;  // padding
    pos += frameHeaderSize;
    if (pos >= end) break;
    const uint32_t frameSize = FrameSize(fh, header->version, Handle, pos, end);
    if (frameSize == 0) continue;
    if (frameSize > end - pos) break;
    const std::string_view id(reinterpret_cast<const char*>(fh), idSize);
    const bool recordingTime = header->version == 4 && id == "TDRC";
    const char* key = recordingTime ? nullptr : KeyForFrame(id, FNew);
    if (!recordingTime && key == nullptr) {
      pos += frameSize;  // not read at all
      continue;
    }
    // A text is read only as far as the longest value kept can reach (TextCap.h).
    const uint32_t kept = std::min<uint32_t>(frameSize, kId3v2TextFrameLimit);
    data.assign(kept + 2, 0);  // texts always end in zeros
    if (tagio::ReadAt(Handle, data.data(), kept, pos) != kept) break;
    pos += frameSize;

    if (recordingTime) {
      if (const auto value = DecodeText(data[0], data.data() + 1, kept - 1)) recordingYear = RecordingYear(*value);
      continue;
    }
    if (std::strcmp(key, "TYER") == 0) yearFrame = true;
    const int encoding = data[0];
    const unsigned char* text = data.data() + 1;
    size_t textSize = kept - 1;
    std::optional<TTagValue> value;
    if (IsLinkKey(key)) {
      // A description, then the link in ISO-8859-1; tags that put the link where the
      // description goes are read too.
      const size_t desc = DescriptionLength(encoding, text, textSize);
      const std::string_view link = ZeroTerminated(text + desc, textSize - desc);
      value = link.empty() ? DecodeText(encoding, text, textSize) : Latin1FrameText(link);
    } else {
      value = DecodeText(encoding, text, textSize);
    }
    if (value) SetValue(key, *value);
  }
  if (!yearFrame && !recordingYear.empty()) SetValue("TYER", recordingYear);
  tagio::SeekTo(Handle, *start + header->totalLength);
  return true;
}

bool TId3v2Tags::WriteToFile(int Handle, bool Unicode) const {
  if (!TAuTags::WriteToFile(Handle, Unicode)) return false;

  // The frames, in table order without the comment; the values of the current table are
  // written under the version 4 ids.
  std::vector<unsigned char> tag(kHeaderSize, 0);
  for (int f = 0; f < FieldCount; ++f) {
    const auto field = static_cast<TId3v2Field>(f);
    if (field == TId3v2Field::Comment) continue;
    const char* key = Key(field);
    const EncodedText text = EncodeText(GetValue(key), GetAsString(key), GetAsWideString(key), Unicode);
    if (text.bytes.empty()) continue;
    const bool link = field == TId3v2Field::Link;
    const uint64_t dataSize = 1 + (link ? 1 : 0) + text.bytes.size();
    if (dataSize >= kSynchsafeLimit) return false;
    const size_t at = tag.size();
    tag.resize(at + 10);
    std::memcpy(tag.data() + at, FieldId(field, true), 4);
    PutSynchsafe(tag, at + 4, static_cast<uint32_t>(dataSize));
    tag.push_back(text.encoding);
    if (link) tag.push_back(0);  // empty description
    tag.insert(tag.end(), text.bytes.begin(), text.bytes.end());
  }
  // Zero padding of 1 to 16 bytes makes the whole tag a multiple of 16 bytes.
  tag.resize(tag.size() + 16 - tag.size() % 16, 0);
  const uint64_t bodySize = tag.size() - kHeaderSize;
  if (bodySize >= kSynchsafeLimit) return false;
  std::memcpy(tag.data(), "ID3\x04\x00\x00", 6);
  PutSynchsafe(tag, 6, static_cast<uint32_t>(bodySize));

  // Inserting moves bytes at absolute offsets: the handle must read and write, and must
  // not append (every write would land at the end).
  const int flags = ::fcntl(Handle, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR || (flags & O_APPEND) != 0) return false;
  const auto position = tagio::Position(Handle);
  const auto length = tagio::Size(Handle);
  const uint64_t shift = tag.size();
  if (!position || !length || *length + shift >= tagio::kSizeLimit) return false;

  auto restore = [&] {
    if (::ftruncate(Handle, static_cast<off_t>(*length)) == 0) tagio::SeekTo(Handle, *position);
    return false;
  };
  if (::ftruncate(Handle, static_cast<off_t>(*length + shift)) != 0) return restore();
  // Reserve the new blocks first, so a full disk fails here and not halfway through.
  const int reserved = ::posix_fallocate(Handle, static_cast<off_t>(*length), static_cast<off_t>(shift));
  if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) return restore();
  if (!ShiftContentsUp(Handle, *length, shift)) return restore();
  if (!tagio::WriteAt(Handle, tag.data(), tag.size(), 0)) {
    tagio::MoveBytes(Handle, shift, 0, *length);
    return restore();
  }
  tagio::SeekTo(Handle, *length + shift);
  return true;
}

}  // namespace zelvo
