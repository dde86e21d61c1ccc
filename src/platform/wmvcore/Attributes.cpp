#include "Attributes.h"

#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "AnsiCodePage.h"
#include "StreamIO.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace zelvo::wmv {

namespace {

// Attribute names and the FFmpeg tag keys they come from, in order of preference.
struct TTextAttribute {
  const char16_t* Name;
  const char* Keys[3];
};
constexpr TTextAttribute kTextAttributes[] = {
    {u"Title", {"title", nullptr}},
    {u"Author", {"artist", "album_artist"}},
    {u"WM/AlbumTitle", {"album", nullptr}},
    {u"WM/AlbumArtist", {"album_artist", nullptr}},
    {u"WM/Genre", {"genre", nullptr}},
    // FFmpeg gives the ASF names it has no generic key for as they are.
    {u"WM/Track", {"track", "WM/Track", nullptr}},
    {u"WM/TrackNumber", {"track", "WM/Track", nullptr}},
    {u"WM/Year", {"date", "year", "WM/Year"}},
    {u"Copyright", {"copyright", nullptr}},
    {u"Description", {"comment", nullptr}},
    {u"WM/Composer", {"composer", nullptr}},
};

// Attribute values are at most 65535 bytes long.
constexpr size_t kMaxTextUnits = 32767 - 1;

std::u16string Utf8ToUtf16(const char* s) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p != 0 && out.size() < kMaxTextUnits) {
    uint32_t cp;
    int extra;
    if (*p < 0x80) {
      cp = *p;
      extra = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      cp = *p & 0x1F;
      extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F;
      extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07;
      extra = 3;
    } else {
      out.push_back(u'\uFFFD');
      ++p;
      continue;
    }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i) {
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

const char* FindTag(AVFormatContext* fmt, int audio, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(fmt->metadata, key, nullptr, 0);
  if ((e == nullptr || e->value[0] == 0) && audio >= 0)
    e = av_dict_get(fmt->streams[audio]->metadata, key, nullptr, 0);
  return e != nullptr && e->value[0] != 0 ? e->value : nullptr;
}

TAttribute Number(const char16_t* name, WMT_ATTR_DATATYPE type, uint64_t value, size_t bytes) {
  TAttribute a{name, type, std::vector<uint8_t>(bytes)};
  std::memcpy(a.Value.data(), &value, bytes);  // little-endian, as the runtime lays numbers out
  return a;
}

TAttribute Text(const char16_t* name, const std::u16string& text) {
  TAttribute a{name, WMT_TYPE_STRING, std::vector<uint8_t>((text.size() + 1) * 2)};
  std::memcpy(a.Value.data(), text.data(), text.size() * 2);
  return a;
}

// A year attribute holds the year only, also when the tag carries a full date.
std::u16string YearOf(const std::u16string& date) {
  if (date.size() > 4 && std::isdigit(date[0]) && std::isdigit(date[1]) && std::isdigit(date[2]) &&
      std::isdigit(date[3]) && !std::isdigit(date[4]))
    return date.substr(0, 4);
  return date;
}

bool IsMp3(AVFormatContext* fmt) { return std::strcmp(fmt->iformat->name, "mp3") == 0; }

// An ID3v1 field's bytes and their text as the program reads them.
struct TId3v1Text {
  std::string Bytes;
  std::u16string Ansi;
};

// An ID3v1 tag's text is in the 8-bit code page of the machine that wrote it (Cyrillic tags
// are CP1251), which the program's code page stands for; the demuxer passes the bytes on
// as they are (or, in some versions, as ISO-8859-1). For each field with bytes beyond
// ASCII: the bytes and their reading, keyed by the demuxer's name for the field.
std::map<std::string, TId3v1Text> Id3v1Texts(TStreamIO& IO) {
  std::map<std::string, TId3v1Text> texts;
  std::array<uint8_t, 128> tag{};
  if (IO.Size() < 128 || IO.ReadAt(IO.Size() - 128, tag.data(), 128) != 128 ||
      std::memcmp(tag.data(), "TAG", 3) != 0)
    return texts;
  struct TField {
    const char* Key;
    size_t Offset, Length;
  };
  for (const TField& f : {TField{"title", 3, 30}, TField{"artist", 33, 30}, TField{"album", 63, 30},
                          TField{"comment", 97, 30}}) {
    // Up to the first NUL, trailing blanks cut, as the demuxer reads it.
    std::string_view bytes(reinterpret_cast<const char*>(tag.data()) + f.Offset, f.Length);
    bytes = bytes.substr(0, bytes.find('\0'));
    while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) continue;
    texts[f.Key] = {std::string(bytes), IsValidAnsi(bytes) ? AnsiToWide(bytes) : Latin1ToUtf16(bytes)};
  }
  return texts;
}

}  // namespace

bool Mp3HasVbrHeader(const uint8_t* Data, size_t Size) {
  size_t pos = 0;
  if (Size >= 10 && std::memcmp(Data, "ID3", 3) == 0) {
    const size_t tag = (size_t{Data[6] & 0x7Fu} << 21) | (size_t{Data[7] & 0x7Fu} << 14) |
                       (size_t{Data[8] & 0x7Fu} << 7) | size_t{Data[9] & 0x7Fu};
    pos = 10 + tag + ((Data[5] & 0x10) != 0 ? 10 : 0);
  }
  for (; pos + 4 <= Size; ++pos) {
    const uint8_t* h = Data + pos;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) continue;
    const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (h[1] >> 1) & 3;    // 1 Layer III
    const int bitrate = h[2] >> 4;
    const int rate = (h[2] >> 2) & 3;
    if (version == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rate == 3) continue;
    const bool mono = (h[3] >> 6) == 3;
    const size_t side = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const size_t xing = pos + 4 + side;
    if (xing + 4 <= Size && std::memcmp(Data + xing, "Xing", 4) == 0) return true;
    const size_t vbri = pos + 4 + 32;
    if (vbri + 4 <= Size && std::memcmp(Data + vbri, "VBRI", 4) == 0) return true;
    return false;  // the first frame decides
  }
  return false;
}

std::vector<TAttribute> CollectAttributes(AVFormatContext* Format, int AudioStream, TStreamIO& IO) {
  std::vector<TAttribute> attrs;
  int64_t duration = Format->duration;  // microseconds
  if (duration == AV_NOPTS_VALUE && AudioStream >= 0) {
    const AVStream* st = Format->streams[AudioStream];
    if (st->duration != AV_NOPTS_VALUE)
      duration = av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE});
  }
  if (duration != AV_NOPTS_VALUE && duration >= 0)
    attrs.push_back(Number(g_wszWMDuration, WMT_TYPE_QWORD, static_cast<uint64_t>(duration) * 10, 8));

  int64_t bitrate = Format->bit_rate;
  if (bitrate <= 0 && AudioStream >= 0) bitrate = Format->streams[AudioStream]->codecpar->bit_rate;
  if (bitrate > 0 && bitrate <= UINT32_MAX)
    attrs.push_back(Number(g_wszWMBitrate, WMT_TYPE_DWORD, static_cast<uint64_t>(bitrate), 4));

  bool vbr = false;
  if (IsMp3(Format)) {
    // The first frame follows a leading ID3v2 tag, which may be large (pictures).
    uint8_t id3[10] = {};
    int64_t start = 0;
    if (IO.ReadAt(0, id3, 10) == 10 && std::memcmp(id3, "ID3", 3) == 0)
      start = 10 + ((int64_t{id3[6] & 0x7F} << 21) | (int64_t{id3[7] & 0x7F} << 14) |
                    (int64_t{id3[8] & 0x7F} << 7) | int64_t{id3[9] & 0x7F}) +
              ((id3[5] & 0x10) != 0 ? 10 : 0);
    std::vector<uint8_t> head(16 * 1024);
    const int64_t got = IO.ReadAt(start, head.data(), static_cast<int64_t>(head.size()));
    vbr = got > 0 && Mp3HasVbrHeader(head.data(), static_cast<size_t>(got));
  }
  attrs.push_back(Number(g_wszWMIsVBR, WMT_TYPE_BOOL, vbr ? 1 : 0, 4));

  const std::map<std::string, TId3v1Text> id3v1 =
      IsMp3(Format) ? Id3v1Texts(IO) : std::map<std::string, TId3v1Text>{};
  for (const TTextAttribute& t : kTextAttributes) {
    for (const char* key : t.Keys) {
      if (key == nullptr) break;
      if (const char* value = FindTag(Format, AudioStream, key)) {
        std::u16string text = Utf8ToUtf16(value);
        // A value that is the demuxer's reading of the ID3v1 field (not an ID3v2 frame's).
        if (const auto v1 = id3v1.find(key);
            v1 != id3v1.end() && (v1->second.Bytes == value ||
                                  Latin1ToUtf16(v1->second.Bytes) == text))
          text = v1->second.Ansi;
        if (std::u16string_view(t.Name) == u"WM/Year") text = YearOf(text);
        attrs.push_back(Text(t.Name, text));
        break;
      }
    }
  }
  return attrs;
}

}  // namespace zelvo::wmv
