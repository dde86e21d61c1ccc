#include "FileKind.h"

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
TFileKind OggKind(const uint8_t* Head, size_t Size) {
  if (Size < 27) return TFileKind::fkOgg;
  const size_t packet = 27 + size_t{Head[26]};
  if (At(Head, Size, packet, "\x01vorbis")) return TFileKind::fkOggVorbis;
  if (At(Head, Size, packet, "OpusHead")) return TFileKind::fkOggOpus;
  if (At(Head, Size, packet, "\x7f" "FLAC")) return TFileKind::fkOggFlac;
  if (At(Head, Size, packet, "Speex   ")) return TFileKind::fkOggSpeex;
  if (At(Head, Size, packet, "\x80theora")) return TFileKind::fkOggTheora;
  return TFileKind::fkOggOther;
}

}  // namespace

TFileKind FileKindOf(const uint8_t* Head, size_t Size) {
  static constexpr uint8_t kAsf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
  if (Size == 0) return TFileKind::fkEmpty;
  if ((At(Head, Size, 0, "RIFF") || At(Head, Size, 0, "RF64")) && At(Head, Size, 8, "WAVE")) return TFileKind::fkWav;
  if (At(Head, Size, 0, "FORM") && (At(Head, Size, 8, "AIFF") || At(Head, Size, 8, "AIFC"))) return TFileKind::fkAiff;
  if (At(Head, Size, 0, "OggS")) return OggKind(Head, Size);
  if (At(Head, Size, 0, "fLaC")) return TFileKind::fkFlac;
  if (Size >= sizeof kAsf && std::memcmp(Head, kAsf, sizeof kAsf) == 0) return TFileKind::fkWindowsMedia;
  if (At(Head, Size, 4, "ftyp") || At(Head, Size, 4, "moov")) return TFileKind::fkMp4;
  if (At(Head, Size, 0, "ID3")) return TFileKind::fkMp3;
  if (Size >= 2 && Head[0] == 0xFF && (Head[1] & 0xE0) == 0xE0) {
    // ADTS has layer 0 where MPEG audio has 1 to 3.
    return (Head[1] & 0x06) == 0 ? TFileKind::fkAdts : TFileKind::fkMp3;
  }
  return TFileKind::fkUnknown;
}

std::string FileKindWords(TFileKind Kind) {
  switch (Kind) {
    case TFileKind::fkUnknown: return "";
    case TFileKind::fkEmpty: return "an empty file";
    case TFileKind::fkWav: return "a WAV file";
    case TFileKind::fkAiff: return "an AIFF file";
    case TFileKind::fkOgg: return "an Ogg file";
    case TFileKind::fkOggVorbis: return "an Ogg Vorbis file";
    case TFileKind::fkOggOpus: return "an Ogg Opus file";
    case TFileKind::fkOggFlac: return "an Ogg FLAC file";
    case TFileKind::fkOggSpeex: return "an Ogg Speex file";
    case TFileKind::fkOggTheora: return "an Ogg Theora video";
    case TFileKind::fkOggOther: return "an Ogg file of another codec";
    case TFileKind::fkFlac: return "a FLAC file";
    case TFileKind::fkWindowsMedia: return "a Windows Media file";
    case TFileKind::fkMp4: return "an MP4 file";
    case TFileKind::fkMp3: return "an MP3 file";
    case TFileKind::fkAdts: return "an AAC (ADTS) file";
  }
  return "";
}

std::vector<uint8_t> ReadHead(TStream& Stream, size_t Bytes) {
  std::vector<uint8_t> head(Bytes);
  Stream.Seek(0, TSeekOrigin::soBeginning);
  const int64_t got = Stream.Read(head.data(), static_cast<int64_t>(head.size()));
  Stream.Seek(0, TSeekOrigin::soBeginning);
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return head;
}

std::string NotOfKind(TFileKind Expected, TStream& Stream) {
  std::vector<uint8_t> head;
  try {
    head = ReadHead(Stream);
  } catch (const std::exception& e) {
    return std::string("the file could not be read: ") + e.what();
  }
  if (head.empty()) return "the file is empty";
  const TFileKind kind = FileKindOf(head.data(), head.size());
  if (kind == Expected) return "the file is damaged";
  const std::string expected = FileKindWords(Expected);
  if (kind == TFileKind::fkUnknown) return "not " + expected;
  return "not " + expected + " (it is " + FileKindWords(kind) + ")";
}

}  // namespace zelvo
