#include "Mpg123Reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "AnsiCodePage.h"
#include "FileKind.h"
#include "Id3v1Tags.h"
#include "ReadAhead.h"
#include "Streams.h"
#include "TagSplices.h"

namespace zelvo {

namespace {

// The rates of MPEG audio (1, 2 and 2.5): every one is decoded at its own rate.
constexpr long kMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// libmpg123 reads through the pipeline's stream, a block ahead (it asks for each frame's
// header and body apart); an error of the stream is an error of the read, never an exception
// through the C library.
mpg123_ssize_t ReadStream(void* handle, void* buffer, size_t bytes) {
  try {
    return static_cast<mpg123_ssize_t>(static_cast<TReadAhead*>(handle)->Read(buffer, static_cast<int64_t>(bytes)));
  } catch (...) {
    return -1;
  }
}

off_t SeekStream(void* handle, off_t offset, int whence) {
  const TSeekOrigin origin = whence == SEEK_SET   ? TSeekOrigin::soBeginning
                             : whence == SEEK_CUR ? TSeekOrigin::soCurrent
                                                  : TSeekOrigin::soEnd;
  try {
    return static_cast<off_t>(static_cast<TReadAhead*>(handle)->Seek(offset, origin));
  } catch (...) {
    return -1;
  }
}

std::string_view View(const mpg123_string* s) {
  if (s == nullptr || s->p == nullptr || s->fill == 0) return {};
  // Up to the first zero: version 4 frames may hold several values and end in one.
  return std::string_view(s->p, ::strnlen(s->p, s->fill));
}

// The text of the last ID3v2 text frame with that id.
std::string_view Frame(const mpg123_id3v2* v2, const char* id) {
  std::string_view found;
  for (size_t i = 0; v2 != nullptr && i < v2->texts; ++i)
    if (std::memcmp(v2->text[i].id, id, 4) == 0) found = View(&v2->text[i].text);
  return found;
}

// A year field holds the year only, also when the tag carries a full recording date.
std::string_view YearOf(std::string_view date) {
  if (date.size() > 4 && std::isdigit(static_cast<unsigned char>(date[4])) == 0) return date.substr(0, 4);
  return date;
}

std::string GenreName(unsigned number) {
  const auto& names = TId3v1Tags::GenreNames();
  return number < names.size() ? names[number] : std::string();
}

// ID3v2 genres may be a genre number, "(number)", or "(number)refinement": a number is
// given by its name.
std::u16string GenreOf(std::string_view text) {
  std::string_view digits = text;
  if (!text.empty() && text.front() == '(') {
    const size_t close = text.find(')');
    if (close == std::string_view::npos) return Utf8ToUtf16(text);
    if (close + 1 < text.size()) return Utf8ToUtf16(text.substr(close + 1));
    digits = text.substr(1, close - 1);
  }
  if (digits.empty() || digits.size() > 3) return Utf8ToUtf16(text);
  unsigned number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return Utf8ToUtf16(text);
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  const std::string name = GenreName(number);
  return name.empty() ? Utf8ToUtf16(text) : Utf8ToUtf16(name);
}

// An ID3v1 field: up to the first NUL, trailing blanks cut, in the program's 8-bit code page
// (the tag's writer's, as a rule), else as Latin-1.
std::string_view V1Bytes(const char* field, size_t length) {
  std::string_view bytes(field, length);
  bytes = bytes.substr(0, bytes.find('\0'));
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return bytes;
}
std::u16string V1Text(const char* field, size_t length) {
  const std::string_view bytes = V1Bytes(field, length);
  return IsValidAnsi(bytes) ? AnsiToWide(bytes) : Latin1ToUtf16(bytes);
}

void FillWide(std::u16string& target, std::u16string value) {
  if (target.empty()) target = std::move(value);
}
void FillText(std::string& target, std::string_view value) {
  if (target.empty()) target = std::string(value);
}

// A file whose first bytes name another container (a WAV, FLAC, Ogg, MP4 or ASF file, whatever
// its name says) is not taken for MP3: libmpg123 looks for a frame header past any junk and,
// in PCM or other coded data, may find one by chance and decode noise.
bool IsAnotherContainer(TStream& Stream) {
  std::vector<uint8_t> head;
  try {
    head = ReadHead(Stream, 64);
  } catch (...) {
    return false;  // the decoder's own reads meet the error and report it
  }
  if (head.empty()) return false;
  const TFileKind kind = FileKindOf(head.data(), head.size());
  return kind != TFileKind::fkUnknown && kind != TFileKind::fkMp3;
}

}  // namespace

TMpg123Reader::~TMpg123Reader() { Close(); }

bool TMpg123Reader::Open(TStream& Stream) {
  Close();
  if (IsAnotherContainer(Stream)) return false;
  int error = MPG123_OK;
  FHandle = mpg123::mpg123_new(nullptr, &error);
  if (FHandle == nullptr) return false;
  mpg123::mpg123_param(FHandle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
  mpg123::mpg123_format_none(FHandle);
  for (const long rate : kMpegRates) mpg123::mpg123_format(FHandle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  // libmpg123 loads an ID3v2 tag whole (and its texts twice over): one with a frame out of
  // bounds is read as a copy within bounds, texts only (the tag transfer reads the pictures).
  FBoundedView = BoundedView(Stream, [](TStream& File, TTagBounds& Bounds) {
    return LeadingId3v2Splices(File, false, Bounds);
  });
  TStream* source = FBoundedView != nullptr ? FBoundedView.get() : &Stream;
  source->Seek(0, TSeekOrigin::soBeginning);
  FSource.Attach(source);
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123::mpg123_replace_reader_handle(FHandle, &ReadStream, &SeekStream, nullptr) != MPG123_OK ||
      mpg123::mpg123_open_handle(FHandle, &FSource) != MPG123_OK ||
      mpg123::mpg123_getformat(FHandle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
      (channels != 1 && channels != 2) || encoding != MPG123_ENC_SIGNED_16) {
    Close();
    return false;
  }
  FRate = static_cast<uint32_t>(rate);
  FChannels = static_cast<uint32_t>(channels);
  // Before the scan the length is the header's claim: kept when LAME's header (it carries
  // the encoder delay) states it, as the measure of a cut file.
  long delay = -1;
  double unused = 0;
  if (mpg123::mpg123_getstate(FHandle, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0) {
    const off_t stated = mpg123::mpg123_length(FHandle);
    if (stated > 0) FStatedFrames = static_cast<int64_t>(stated);
  }
  // A header's frame count is a claim (and VBR files without one give only an estimate):
  // the frames themselves are counted. The scan reads headers only and returns to the start.
  if (mpg123::mpg123_scan(FHandle) != MPG123_OK) {
    Close();
    return false;
  }
  const off_t length = mpg123::mpg123_length(FHandle);
  FTotalFrames = length > 0 ? static_cast<int64_t>(length) : 0;
  mpg123_frameinfo info{};
  if (mpg123::mpg123_info(FHandle, &info) == MPG123_OK) {
    FVbr = info.vbr != MPG123_CBR;
    FBitrate = static_cast<uint32_t>(info.bitrate) * 1000;
  }
  if (FVbr && FTotalFrames > 0) {
    const int64_t size = source->Size();
    FBitrate = static_cast<uint32_t>(static_cast<double>(size) * 8 * FRate / static_cast<double>(FTotalFrames) + 0.5);
  }
  ReadTexts();
  if (mpg123::mpg123_seek(FHandle, 0, SEEK_SET) < 0) {
    Close();
    return false;
  }
  return true;
}

void TMpg123Reader::ReadTexts() {
  FTexts = {};
  mpg123_id3v1* v1 = nullptr;
  mpg123_id3v2* v2 = nullptr;
  if ((mpg123::mpg123_meta_check(FHandle) & MPG123_ID3) == 0 ||
      mpg123::mpg123_id3(FHandle, &v1, &v2) != MPG123_OK)
    return;
  if (v2 != nullptr) {
    FTexts.Title = Utf8ToUtf16(View(v2->title));
    FTexts.Artist = Utf8ToUtf16(View(v2->artist));
    FillWide(FTexts.Artist, Utf8ToUtf16(Frame(v2, "TPE2")));
    FTexts.Album = Utf8ToUtf16(View(v2->album));
    FTexts.Genre = GenreOf(View(v2->genre));
    FTexts.Year = std::string(YearOf(View(v2->year)));
    FillText(FTexts.Year, YearOf(Frame(v2, "TDRC")));
    FTexts.Track = std::string(Frame(v2, "TRCK"));
    FTexts.Copyright = Utf8ToUtf16(Frame(v2, "TCOP"));
  }
  if (v1 != nullptr && std::memcmp(v1->tag, "TAG", 3) == 0) {
    FillWide(FTexts.Title, V1Text(v1->title, sizeof v1->title));
    FillWide(FTexts.Artist, V1Text(v1->artist, sizeof v1->artist));
    FillWide(FTexts.Album, V1Text(v1->album, sizeof v1->album));
    FillText(FTexts.Year, V1Bytes(v1->year, sizeof v1->year));
    FillWide(FTexts.Genre, Utf8ToUtf16(GenreName(v1->genre)));
    // ID3v1.1: a zero before the comment's last byte makes that byte the track number.
    if (v1->comment[28] == 0 && v1->comment[29] != 0)
      FillText(FTexts.Track, std::to_string(static_cast<unsigned char>(v1->comment[29])));
  }
}

void TMpg123Reader::Close() {
  if (FHandle != nullptr) {
    mpg123::mpg123_close(FHandle);
    mpg123::mpg123_delete(FHandle);
    FHandle = nullptr;
  }
  FSource.Attach(nullptr);
  FBoundedView.reset();
  FChannels = FRate = FBitrate = 0;
  FVbr = false;
  FTotalFrames = 0;
  FStatedFrames = -1;
  FBlock = nullptr;
  FBlockBytes = FBlockOffset = 0;
  FEnded = false;
}

bool TMpg123Reader::ShortOfStatedLength() const {
  // Encoders end within a frame of the stated length; a tenth of a second less is sound
  // that is missing.
  return FStatedFrames > 0 && FTotalFrames < FStatedFrames - static_cast<int64_t>(FRate / 10);
}

void TMpg123Reader::Read(uint8_t*& Data, uint32_t& Bytes) {
  const uint32_t frameBytes = FChannels * 2;
  Data = nullptr;
  while (FHandle != nullptr && !FEnded && FBlockOffset >= FBlockBytes) {
    off_t number = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int rc = mpg123::mpg123_decode_frame(FHandle, &number, &audio, &bytes);
    if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) {
      FBlock = audio;
      FBlockBytes = audio != nullptr ? bytes - bytes % frameBytes : 0;
      FBlockOffset = 0;
    } else {
      // MPG123_DONE, or data the decoder cannot go on with: what was decoded is the sound.
      FEnded = true;
    }
  }
  if (FHandle == nullptr || FBlockOffset >= FBlockBytes || frameBytes == 0) {
    Bytes = 0;
    return;
  }
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(Bytes, FBlockBytes - FBlockOffset));
  n -= n % frameBytes;
  if (n == 0) {
    Bytes = 0;
    return;
  }
  Data = FBlock + FBlockOffset;
  FBlockOffset += n;
  Bytes = n;
}

void TMpg123Reader::Seek(int64_t Frame) {
  if (FHandle == nullptr) return;
  if (Frame < 0) Frame = 0;
  if (FTotalFrames > 0 && Frame > FTotalFrames) Frame = FTotalFrames;
  FBlock = nullptr;
  FBlockBytes = FBlockOffset = 0;
  FEnded = mpg123::mpg123_seek(FHandle, static_cast<off_t>(Frame), SEEK_SET) < 0;
}

}  // namespace zelvo
