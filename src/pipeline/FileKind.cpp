#include "FileKind.h"

#include <array>
#include <cstring>
#include <exception>

#include "Streams.h"

namespace zelvo {
namespace {

bool At(const uint8_t* Head, size_t Size, size_t Offset, const char* Magic) {
  const size_t length = std::strlen(Magic);
  return Offset + length <= Size && std::memcmp(Head + Offset, Magic, length) == 0;
}

// The codec of an Ogg stream, from the first packet of its first page.
std::string OggKind(const uint8_t* Head, size_t Size) {
  if (Size < 27) return "an Ogg file";
  const size_t packet = 27 + size_t{Head[26]};
  if (At(Head, Size, packet, "\x01vorbis")) return "an Ogg Vorbis file";
  if (At(Head, Size, packet, "OpusHead")) return "an Ogg Opus file";
  if (At(Head, Size, packet, "\x7f" "FLAC")) return "an Ogg FLAC file";
  if (At(Head, Size, packet, "Speex   ")) return "an Ogg Speex file";
  if (At(Head, Size, packet, "\x80theora")) return "an Ogg Theora video";
  return "an Ogg file of another codec";
}

}  // namespace

std::string DescribeFileKind(const uint8_t* Head, size_t Size) {
  static constexpr uint8_t kAsf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
  if (Size == 0) return "an empty file";
  if ((At(Head, Size, 0, "RIFF") || At(Head, Size, 0, "RF64")) && At(Head, Size, 8, "WAVE")) return "a WAV file";
  if (At(Head, Size, 0, "FORM") && (At(Head, Size, 8, "AIFF") || At(Head, Size, 8, "AIFC"))) return "an AIFF file";
  if (At(Head, Size, 0, "OggS")) return OggKind(Head, Size);
  if (At(Head, Size, 0, "fLaC")) return "a FLAC file";
  if (Size >= sizeof kAsf && std::memcmp(Head, kAsf, sizeof kAsf) == 0) return "a Windows Media file";
  if (At(Head, Size, 4, "ftyp") || At(Head, Size, 4, "moov")) return "an MP4 file";
  if (At(Head, Size, 0, "ID3")) return "an MP3 file";
  if (Size >= 2 && Head[0] == 0xFF && (Head[1] & 0xE0) == 0xE0) {
    // ADTS has layer 0 where MPEG audio has 1 to 3.
    return (Head[1] & 0x06) == 0 ? "an AAC (ADTS) file" : "an MP3 file";
  }
  return "";
}

std::string NotOfKind(const std::string& Expected, TStream& Stream) {
  std::array<uint8_t, 128> head{};
  int64_t got = 0;
  try {
    Stream.Seek(0, TSeekOrigin::soBeginning);
    got = Stream.Read(head.data(), static_cast<int64_t>(head.size()));
    Stream.Seek(0, TSeekOrigin::soBeginning);
  } catch (const std::exception& e) {
    return std::string("the file could not be read: ") + e.what();
  }
  if (got <= 0) return "the file is empty";
  const std::string kind = DescribeFileKind(head.data(), static_cast<size_t>(got));
  if (kind == Expected) return "the file is damaged";
  if (kind.empty()) return "not " + Expected;
  return "not " + Expected + " (it is " + kind + ")";
}

}  // namespace zelvo
