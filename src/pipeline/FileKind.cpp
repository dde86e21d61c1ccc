/*
 * Identifies a file's format from its first bytes. FileKindOf matches fixed signatures at known
 * offsets. FileKindOfPath opens a path without blocking, reads up to 128 bytes and looks past a
 * leading ID3v2 tag. NotOfKind compares the match with an expected kind and turns the result into
 * a message for a refused file, using ReadHead, which rewinds the stream before and after reading.
 */
#include "FileKind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "Streams.h"

namespace zelvo {
namespace {

bool At(const uint8_t* Head, size_t Size, size_t Offset, const char* Magic) {
  const size_t length = std::strlen(Magic);
  // The length test comes first, so a signature that runs past Size is never compared beyond Head.
  return Offset + length <= Size && std::memcmp(Head + Offset, Magic, length) == 0;
}

// The codec of an Ogg stream, from the first packet of its first page.
TFileKind OggKind(const uint8_t* Head, size_t Size) {
  // An Ogg page header is 27 bytes; with fewer, the codec cannot be told.
  if (Size < 27) return TFileKind::fkOgg;
  // Byte 26 of an Ogg page header is its segment count and the segment table follows it, so the
  // first packet starts after the table: one segment puts it at offset 28.
  const size_t packet = 27 + size_t{Head[26]};
  if (At(Head, Size, packet, "\x01vorbis")) return TFileKind::fkOggVorbis;
  if (At(Head, Size, packet, "OpusHead")) return TFileKind::fkOggOpus;
  if (At(Head, Size, packet, "\x7f" "FLAC")) return TFileKind::fkOggFlac;
  if (At(Head, Size, packet, "Speex   ")) return TFileKind::fkOggSpeex;
  if (At(Head, Size, packet, "\x80theora")) return TFileKind::fkOggTheora;
  return TFileKind::fkOggOther;
}

// Up to Size bytes of Fd from Offset; the count read (0 on any error).
size_t ReadAt(int Fd, uint64_t Offset, uint8_t* Buffer, size_t Size) {
  size_t got = 0;
  while (got < Size) {
    const ssize_t n = ::pread(Fd, Buffer + got, Size - got, static_cast<off_t>(Offset + got));
    // An interrupted read is retried; end of file or any other error stops the loop with the bytes
    // read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// The bytes an ID3v2 tag at the start of Head takes (header, body, footer); 0 when Head does
// not start with a well-formed tag header.
uint64_t Id3v2Length(const uint8_t* Head, size_t Size) {
  // A version byte of 0xFF is rejected as not a valid header.
  if (Size < 10 || !At(Head, Size, 0, "ID3") || Head[3] == 0xFF || Head[4] == 0xFF) return 0;
  uint64_t body = 0;
  for (int i = 6; i < 10; ++i) {
    if (Head[i] & 0x80) return 0;  // sizes are 7 bits a byte
    // Each size byte adds 7 bits: 00 00 02 01 gives 2 * 128 + 1 = 257 body bytes, 267 with the
    // header and 277 with a footer.
    body = (body << 7) | Head[i];
  }
  const bool footer = (Head[5] & 0x10) != 0;
  return 10 + body + (footer ? 10 : 0);
}

class TReadOnlyFd {
 public:
  explicit TReadOnlyFd(const std::string& Path)
      // Not blocking: a FIFO or a device under the name must not hold the caller.
      : FFd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
  ~TReadOnlyFd() {
    // Closes the descriptor on every return path of FileKindOfPath.
    if (FFd >= 0) ::close(FFd);
  }
  TReadOnlyFd(const TReadOnlyFd&) = delete;
  TReadOnlyFd& operator=(const TReadOnlyFd&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

}  // namespace

TFileKind FileKindOfPath(const std::string& Path) {
  const TReadOnlyFd file(Path);
  struct stat st {};
  // fstat is asked of the opened descriptor, so the file checked is the one read; a directory,
  // FIFO or device gives fkUnknown.
  if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return TFileKind::fkUnknown;
  uint8_t head[128];
  const size_t got = ReadAt(file.Get(), 0, head, sizeof head);
  // Reading nothing means fkEmpty only when the size says so; otherwise the read failed.
  if (got == 0) return st.st_size == 0 ? TFileKind::fkEmpty : TFileKind::fkUnknown;
  const uint64_t tag = Id3v2Length(head, got);
  if (tag == 0) return FileKindOf(head, got);
  uint8_t after[128];
  const size_t more = ReadAt(file.Get(), tag, after, sizeof after);
  const TFileKind kind = FileKindOf(after, more);
  // A tag reaching past the end reads nothing, which FileKindOf calls fkEmpty, so that case also
  // ends as MP3.
  return kind == TFileKind::fkFlac || kind == TFileKind::fkAdts ? kind : TFileKind::fkMp3;
}

TFileKind FileKindOf(const uint8_t* Head, size_t Size) {
  static constexpr uint8_t kAsf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
  if (Size == 0) return TFileKind::fkEmpty;
  // The strong signatures are tested first; the ID3 and frame-sync tests come last because they
  // are the weakest.
  if ((At(Head, Size, 0, "RIFF") || At(Head, Size, 0, "RF64")) && At(Head, Size, 8, "WAVE")) return TFileKind::fkWav;
  if (At(Head, Size, 0, "FORM") && (At(Head, Size, 8, "AIFF") || At(Head, Size, 8, "AIFC"))) return TFileKind::fkAiff;
  if (At(Head, Size, 0, "OggS")) return OggKind(Head, Size);
  if (At(Head, Size, 0, "fLaC")) return TFileKind::fkFlac;
  if (Size >= sizeof kAsf && std::memcmp(Head, kAsf, sizeof kAsf) == 0) return TFileKind::fkWindowsMedia;
  // The box type follows the four-byte box size.
  if (At(Head, Size, 4, "ftyp") || At(Head, Size, 4, "moov")) return TFileKind::fkMp4;
  if (At(Head, Size, 0, "ID3")) return TFileKind::fkMp3;
  // An 11-bit frame sync is 0xFF followed by the top three bits of the next byte. FF F1 has layer
  // bits 0 and is ADTS; FF FB has 0x02 there and is MP3.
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
  // Reached only for values outside the enumerators.
  return "";
}

std::vector<uint8_t> ReadHead(TStream& Stream, size_t Bytes) {
  std::vector<uint8_t> head(Bytes);
  Stream.Seek(0, TSeekOrigin::soBeginning);
  const int64_t got = Stream.Read(head.data(), static_cast<int64_t>(head.size()));
  Stream.Seek(0, TSeekOrigin::soBeginning);
  // A failed or empty read leaves an empty vector rather than a negative size.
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
  // The signature matches, yet the reader found no stream, so the content past the header is
  // blamed.
  if (kind == Expected) return "the file is damaged";
  const std::string expected = FileKindWords(Expected);
  // With no kind recognized, no "(it is ...)" part is added.
  if (kind == TFileKind::fkUnknown) return "not " + expected;
  return "not " + expected + " (it is " + FileKindWords(kind) + ")";
}

}  // namespace zelvo
