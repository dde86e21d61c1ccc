#include "Au_LAME.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <mutex>

#include "AnsiCodePage.h"
#include "FailureText.h"
#include "TagLibBinding.h"

namespace zelvo {

namespace {

constexpr size_t kId3v1Size = 128;
constexpr uint8_t kNoGenre = 255;  // "no genre" in ID3v1; 0 would claim "Blues"

// The number a text starts with ("3/12" is 3, "2003-05-17" is 2003), blanks before it
// allowed; false when it starts with none or the digits run into a letter ("19x8").
bool ParseLeadingNumber(const std::string& text, unsigned& value) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const char* begin = text.data() + first;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && (ptr == end || std::isalnum(static_cast<unsigned char>(*ptr)) == 0);
}

// Copies a text into a fixed ID3v1 field, cut to the field without splitting a character.
void PutField(std::vector<uint8_t>& block, size_t offset, size_t width, const std::string& text) {
  const size_t n = AnsiPrefixLength(text, width);
  std::memcpy(block.data() + offset, text.data(), n);
}

// TagLib keeps the text encoding for new ID3v2 frames process-wide, so one writer's ID3v2
// step must not interleave with another's.
std::mutex& TagLibStepCS() {
  static std::mutex cs;
  return cs;
}

// TagLib mirrors the fields it sets into an existing ID3v1 block (in Latin-1, empty when a
// field is empty); this puts the writer's own block back at the end of the file.
bool RestoreId3v1Block(const std::string& path, const std::vector<uint8_t>& block) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    off_t at = st.st_size;
    char head[3] = {};
    if (st.st_size >= static_cast<off_t>(kId3v1Size) &&
        ::pread(fd, head, 3, st.st_size - static_cast<off_t>(kId3v1Size)) == 3 &&
        std::memcmp(head, "TAG", 3) == 0)
      at = st.st_size - static_cast<off_t>(kId3v1Size);
    ok = ::pwrite(fd, block.data(), block.size(), at) == static_cast<ssize_t>(block.size());
  }
  ::close(fd);
  return ok;
}

}  // namespace

uint32_t MP3BitRateKbps(TMP3BitRate Value) {
  static constexpr uint32_t kKbps[] = {0,   32,  40,  48,  56,  64,  80,  96,
                                       112, 128, 144, 160, 192, 224, 256, 320};
  const auto index = static_cast<size_t>(Value);
  return index < std::size(kKbps) ? kKbps[index] : 128;
}

std::vector<uint8_t> BuildId3v1Block(const TId3v1Tags& Tags) {
  std::vector<uint8_t> block(kId3v1Size, 0);
  std::memcpy(block.data(), "TAG", 3);
  PutField(block, 3, 30, Tags.Title());
  PutField(block, 33, 30, Tags.Artist());
  PutField(block, 63, 30, Tags.Album());
  const uint16_t year = Tags.Year();
  const std::string yearText = std::to_string(year);
  if (year != 0 && yearText.size() == 4) std::memcpy(block.data() + 93, yearText.data(), 4);
  // ID3v1.1: a track number takes the comment's last two bytes (a zero, then the number).
  const uint8_t track = Tags.Track();
  PutField(block, 97, track != 0 ? 28 : 30, Tags.Comment());
  if (track != 0) block[126] = track;
  block[127] = kNoGenre;
  return block;
}

TMP3Out::TMP3Out(TComponent* AOwner) : TAuTaggedFileOut(AOwner) {
  lame::LoadLameLibrary();
  taglib::LoadTagLibLibrary();
}

TMP3Out::~TMP3Out() {
  Shutdown();
  ReleaseEncoderStream();
}

lame::BE_CONFIG TMP3Out::MakeConfig(uint32_t SampleRate, uint32_t Channels) const {
  lame::BE_CONFIG c;
  std::memset(&c, 0, sizeof c);
  const uint32_t averageKbps = MP3BitRateKbps(FAverageBitrate);
  c.dwConfig = lame::BE_CONFIG_LAME;
  c.dwStructVersion = 1;
  c.dwStructSize = sizeof(lame::BE_CONFIG);
  c.dwSampleRate1 = SampleRate;
  c.dwReSampleRate = 0;
  if (Channels == 1) {
    c.nMode = lame::BE_MP3_MODE_MONO;
  } else {
    // LAME writes no dual-channel streams; the interface takes plain stereo instead.
    c.nMode = FMode == TMP3Mode::mmDual ? lame::BE_MP3_MODE_STEREO : static_cast<uint32_t>(FMode);
  }
  c.dwBitrate = FBitRateKbps != 0 ? FBitRateKbps : MP3BitRateKbps(FBitRate);
  c.dwMaxBitrate = MP3BitRateKbps(FMaximumBitrate);
  c.bCRC1 = FCRC;
  c.bCopyright1 = 0;
  c.bOriginal1 = FOriginal;
  // Every target, CBR too, starts with the Xing/Info frame: it carries the encoder delay and
  // padding that decoders trim for a gapless result of the source's exact length.
  c.bWriteVBRHeader = -1;
  c.bEnableVBR = FEnableVBR;
  c.nVBRQuality = FEnableVBR != 0 ? static_cast<uint32_t>(FVBRQuality) : 0;
  // The field is in bits per second: the encoder divides it by 1000 for the mean bitrate.
  c.dwVbrAbr_bps = averageKbps * 1000;
  c.nVbrMethod = averageKbps != 0 ? lame::VBR_METHOD_ABR : lame::VBR_METHOD_NEW;
  c.bNoRes = FEnableBitReservoir ? 0 : -1;
  c.bStrictIso = FStrictISO ? -1 : 0;
  c.nQuality = 0;
  return c;
}

// The target is opened only once the source and the encoder have accepted the run, so an
// unreadable source or a refused format never truncates an existing file of that name.
void TMP3Out::PrepareOutput() {
  FRunPrepared = false;
  FStreamOpen = false;
  FTargetCreated = false;
  try {
    lame::LoadLameLibrary();
    if (!lame::LameLoaded.load(std::memory_order_acquire))
      throw EAuException(lame::LameMissingMessage());
    if (!FStreamAssigned && FWideFileName.empty())
      throw EAuException("File name is not assigned.");
    TAuInput* input = Input();
    if (input == nullptr) throw EAuException("Input is not assigned");
    BeginInput(*input);
    FInputChannels = input->Channels();
    FInputBits = input->BitsPerSample();
    const uint32_t rate = input->SampleRate();
    if (FInputChannels != 1 && FInputChannels != 2)
      throw EAuException("MP3 output takes mono or stereo input, not " +
                         std::to_string(FInputChannels) + " channels");
    if (FInputBits != 8 && FInputBits != 16 && FInputBits != 24 && FInputBits != 32)
      throw EAuException("MP3 output cannot take " + std::to_string(FInputBits) +
                         "-bit samples");
    Config = MakeConfig(rate, FInputChannels);
    FDownmix = FInputChannels == 2 && Config.nMode == lame::BE_MP3_MODE_MONO;
    uint32_t samples = 0;
    const lame::BE_ERR result = lame::beInitStream(&Config, &samples, &mp3buf_size, &_Stream);
    mp3buf.reset();
    Buffer.reset();
    if (result != lame::BE_ERR_SUCCESSFUL)
      throw EAuException("LAME Error: " + std::to_string(result));
    FStreamOpen = true;
    OpenTargetStream(false);
    FTargetCreated = !FStreamAssigned;
    BufferSize = FInputChannels * samples;
    Buffer = std::make_unique<int16_t[]>(BufferSize / 2);
    mp3buf = std::make_unique<uint8_t[]>(mp3buf_size);
    if (FInputBits != 16) {
      const uint32_t frames = BufferSize / (2 * FInputChannels);
      FWideBuffer.assign(static_cast<size_t>(frames) * FInputChannels * (FInputBits / 8), 0);
    }
    FRunPrepared = true;
  } catch (...) {
    AbandonRun();
    // Nothing of this run is left for the finishing step, and the output can run again
    // (also after a BlockingRun).
    Busy = false;
    throw;
  }
}

void TMP3Out::AbandonRun() noexcept {
  ReleaseEncoderStream();
  ReleaseBuffers();
  EndInput();  // the run's own error is the one to report
  CloseTargetStream();
  if (FTargetCreated) {
    FTargetCreated = false;
    ::unlink(TargetPath().c_str());
  }
}

void TMP3Out::ReleaseEncoderStream() noexcept {
  if (!FStreamOpen) return;
  FStreamOpen = false;
  if (lame::beCloseStream != nullptr) lame::beCloseStream(_Stream);
}

void TMP3Out::ReleaseBuffers() noexcept {
  Buffer.reset();
  mp3buf.reset();
  FWideBuffer.clear();
  FWideBuffer.shrink_to_fit();
}

uint32_t TMP3Out::ReadChunk(bool& EndOfInput) {
  TAuInput* input = Input();
  const uint32_t frameBytes16 = 2 * FInputChannels;
  if (FInputBits == 16) {
    const uint32_t bytes = input->FillBuffer(Buffer.get(), BufferSize, EndOfInput);
    return bytes - bytes % frameBytes16;
  }
  const uint32_t width = FInputBits / 8;
  const uint32_t got = input->FillBuffer(FWideBuffer.data(),
                                         static_cast<uint32_t>(FWideBuffer.size()), EndOfInput);
  const uint32_t values = got / (width * FInputChannels) * FInputChannels;
  const uint8_t* in = FWideBuffer.data();
  int16_t* out = Buffer.get();
  for (uint32_t i = 0; i < values; ++i, in += width) {
    int32_t v = 0;
    switch (FInputBits) {
      case 8:
        v = (static_cast<int32_t>(in[0]) - 128) * 256;
        break;
      case 24: {
        const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(in[0]) << 8 |
                                               static_cast<uint32_t>(in[1]) << 16 |
                                               static_cast<uint32_t>(in[2]) << 24) >> 8;
        v = (s + 128) >> 8;
        break;
      }
      default: {
        int32_t s = 0;
        std::memcpy(&s, in, 4);
        v = static_cast<int32_t>((static_cast<int64_t>(s) + 32768) >> 16);
        break;
      }
    }
    out[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
  }
  return values * 2;
}

bool TMP3Out::ProcessChunk(bool Abort) {
  if (!CanOutput.load()) return true;
  if (Abort) return false;
  bool endOfInput = false;
  const uint32_t bytes = ReadChunk(endOfInput);
  if (bytes == 0) return false;
  uint32_t values = bytes / 2;
  if (FDownmix) {
    int16_t* pcm = Buffer.get();
    for (uint32_t i = 0; i < values / 2; ++i)
      pcm[i] = static_cast<int16_t>((static_cast<int32_t>(pcm[2 * i]) + pcm[2 * i + 1]) / 2);
    values /= 2;
  }
  uint32_t count = 0;
  const lame::BE_ERR result =
      lame::beEncodeChunk(_Stream, values, Buffer.get(), mp3buf.get(), &count);
  if (result != lame::BE_ERR_SUCCESSFUL)
    throw EAuException("LAME Error: " + std::to_string(result));
  WriteEncoded(count);
  return !endOfInput;
}

void TMP3Out::WriteEncoded(uint32_t Count) {
  if (Count == 0) return;
  if (FStream->Write(mp3buf.get(), Count) < static_cast<int64_t>(Count))
    throw EAuException(WriteFailure("Error writing down mp3 file", FStream));
}

void TMP3Out::FinishOutput() {
  if (!FRunPrepared) return;  // a failed PrepareOutput already undid its part
  FRunPrepared = false;
  std::string failure;
  const auto remember = [&failure](const std::string& message) {
    if (failure.empty()) failure = message;
  };
  // The MP3 data and the ID3v1 block; a file that could not be completed gets no header
  // and no ID3v2 fields.
  bool complete = true;
  const std::vector<uint8_t> id3v1 = BuildId3v1Block(FId3v1Tags);
  try {
    uint32_t count = 0;
    lame::beDeinitStream(_Stream, mp3buf.get(), &count);
    WriteEncoded(count);
    if (FStream->Write(id3v1.data(), kId3v1Size) < static_cast<int64_t>(kId3v1Size))
      throw EAuException(WriteFailure("Error writing down mp3 file", FStream));
  } catch (const std::exception& e) {
    complete = false;
    remember(e.what());
  }
  CloseTargetStream();
  ReleaseEncoderStream();
  // The header and the tags go into the file this run created, never into a file that
  // only shares the name with a stream assigned from outside.
  const bool ownFile = FTargetCreated;
  FTargetCreated = false;
  const std::string path = TargetPath();
  if (complete && ownFile && Config.bWriteVBRHeader != 0 && !path.empty())
    lame::beWriteVBRHeader(path.c_str());
  ReleaseBuffers();
  if (complete && ownFile && !path.empty() && taglib::TagLibLoaded.load(std::memory_order_acquire)) {
    const std::string tagFailure = WriteId3v2Tags(path);
    if (!tagFailure.empty()) remember(tagFailure);
    if (!RestoreId3v1Block(path, id3v1)) remember("Error writing down mp3 file");
  }
  if (const std::string flushFailure = EndInput(); !flushFailure.empty()) remember(flushFailure);
  if (!failure.empty()) throw EAuException(failure);
}

std::string TMP3Out::WriteId3v2Tags(const std::string& Path) const {
  namespace tl = taglib;
  std::lock_guard lock(TagLibStepCS());
  tl::taglib_id3v2_set_default_text_encoding(TagLib_ID3v2_UTF16);
  // The file is MPEG whatever its name ends with; TagLib would guess from the extension.
  TagLib_File* file = tl::taglib_file_new_type(Path.c_str(), TagLib_File_MPEG);
  if (file == nullptr) return "Failed to write tags";
  const std::unique_ptr<TagLib_File, void (*)(TagLib_File*)> owner(file, tl::taglib_file_free);
  TagLib_Tag* tag = tl::taglib_file_tag(file);
  if (tag == nullptr || tl::taglib_file_is_valid(file) == 0) return "Failed to write tags";
  tl::taglib_tag_set_title(tag, Utf16ToUtf8(FId3v2Tags.Title()).c_str());
  tl::taglib_tag_set_artist(tag, Utf16ToUtf8(FId3v2Tags.Artist()).c_str());
  tl::taglib_tag_set_album(tag, Utf16ToUtf8(FId3v2Tags.Album()).c_str());
  tl::taglib_tag_set_genre(tag, Utf16ToUtf8(FId3v2Tags.Genre()).c_str());
  unsigned number = 0;
  // The C binding takes numbers only: a full date gives its year, "3/12" its track (the
  // tag transfer step that follows writes them whole).
  if (ParseLeadingNumber(FId3v2Tags.Year(), number)) tl::taglib_tag_set_year(tag, number);
  if (ParseLeadingNumber(FId3v2Tags.Track(), number)) tl::taglib_tag_set_track(tag, number);
  if (tl::taglib_file_save(file) == 0) return "Failed to save tags";
  return {};
}

}  // namespace zelvo
