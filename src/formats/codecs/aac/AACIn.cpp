/*
 * Decodes AAC with FAAD2 from a stream. OpenSource reads the first buffer, steps over a leading
 * ID3v2 tag and copies its fields into the common tags. It then estimates the bitrate from the
 * ADTS frame lengths or the ADIF header, initialises the decoder and decodes the first block. The
 * TAACBuffer b is a sliding window over the stream: Advance marks bytes consumed and keeps any
 * overshoot in FSkip, and Fill moves the remainder to the front and tops the buffer up.
 * DecodeBlock fills Buf2 with one block of packed PCM, and ReadData hands it out through FBOffset.
 * OpenCS guards opening and DataCS guards reading.
 */
#include "AACIn.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "AacPcm.h"
#include "AnsiCodePage.h"
#include "AuFileStream.h"
#include "NeAACBinding.h"

namespace zelvo {

namespace {

using namespace zelvo::neaac;

// Capacity of Buf2; a decoded block whose packed PCM would not fit is rejected in DecodeBlock.
constexpr uint32_t kOutputSize = 1048576;
// Indexed by the 4-bit sampling-frequency field of an ADTS header; the last three indices give 0.
constexpr uint32_t kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                       16000, 12000, 11025, 8000,  7350,  0,     0,     0};

// Twelve set bits of syncword with both layer bits zero; the mask leaves the version and
// protection bits free.
bool IsAdtsSync(const uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }

bool StartsWith(const uint8_t* p, int32_t held, const char* text) {
  const auto n = static_cast<int32_t>(std::strlen(text));
  // The strict held > n keeps the compare inside the bytes held and requires at least one byte
  // after the text.
  return held > n && std::memcmp(p, text, static_cast<size_t>(n)) == 0;
}

}  // namespace

TAACIn::TAACIn(TComponent* AOwner)
    : TAuTaggedFileIn(AOwner),
      _Buf(std::make_unique_for_overwrite<uint8_t[]>(kInputSize)),
      Buf2(std::make_unique_for_overwrite<uint8_t[]>(kOutputSize)) {}

TAACIn::~TAACIn() { CloseSource(); }

int32_t TAACIn::Bitrate() {
  OpenSource();
  return FBitrate.load();
}

// --- the input buffer --------------------------------------------------------------------

void TAACIn::Fill() {
  // Only does work after an Advance, and keeps the rule that buffer[0] is the byte at file_offset.
  if (b.bytes_consumed > 0) {
    if (b.bytes_into_buffer > 0)
      std::memmove(b.buffer, b.buffer + b.bytes_consumed, static_cast<size_t>(b.bytes_into_buffer));
    if (!b.at_eof) {
      if (FSkip > 0) {
        // The bytes taken beyond those held: the buffer again starts at file_offset.
        const int64_t before = b.infile->Position();
        const int64_t size = b.infile->Size();
        // Catches up on bytes Advance skipped beyond the window; a file that ends first marks the
        // end.
        const int64_t target = std::min<int64_t>(before + FSkip, size);
        b.infile->SetPosition(target);
        if (target - before < FSkip) b.at_eof = true;
        FSkip = 0;
      }
      if (!b.at_eof) {
        // Reads as many bytes as were consumed, into the space just freed at the end.
        const int64_t got = b.infile->Read(b.buffer + b.bytes_into_buffer, b.bytes_consumed);
        const int32_t count = got > 0 ? static_cast<int32_t>(got) : 0;
        // A short read marks the end, after which the stream is not read again.
        if (count < b.bytes_consumed) b.at_eof = true;
        b.bytes_into_buffer += count;
      }
    }
    b.bytes_consumed = 0;
  }
  // A tag after the audio ends the data where it begins.
  const uint8_t* p = b.buffer;
  // Fill runs after every Advance, so a trailing ID3v1, Lyrics3 or APE tag is caught as soon as it
  // reaches the front.
  if (StartsWith(p, b.bytes_into_buffer, "TAG") || StartsWith(p, b.bytes_into_buffer, "LYRICSBEGIN") ||
      StartsWith(p, b.bytes_into_buffer, "APETAGEX"))
    b.bytes_into_buffer = 0;
}

void TAACIn::Advance(uint32_t n) {
  // file_offset always moves by n. With 5000 bytes held and n = 7000, the whole buffer is consumed
  // and FSkip takes 2000.
  b.file_offset += n;
  const auto held = static_cast<uint32_t>(std::max(b.bytes_into_buffer, 0));
  if (n > held) {
    FSkip += n - held;
    b.bytes_consumed = static_cast<int32_t>(held);
    b.bytes_into_buffer = 0;
    return;
  }
  b.bytes_consumed = static_cast<int32_t>(n);
  b.bytes_into_buffer -= static_cast<int32_t>(n);
}

void TAACIn::LoadFrom(uint32_t Offset) {
  // Restarts the window at Offset and drops any pending skip.
  b.infile->SetPosition(Offset);
  const int64_t got = b.infile->Read(b.buffer, kInputSize);
  b.bytes_into_buffer = got > 0 ? static_cast<int32_t>(got) : 0;
  b.at_eof = b.bytes_into_buffer < static_cast<int32_t>(kInputSize);
  b.bytes_consumed = 0;
  b.file_offset = Offset;
  FSkip = 0;
}

// kbit/s from the frames' lengths: the average frame's bits times frames per second.
int32_t TAACIn::ScanAdtsBitrate() {
  uint32_t frames = 0;
  uint64_t total = 0;
  uint32_t rate = 0;
  for (;;) {
    Fill();
    // Ends at the first bytes that are not a frame header, including a tag that Fill has emptied.
    if (b.bytes_into_buffer < 8 || !IsAdtsSync(b.buffer)) break;
    const uint8_t* p = b.buffer;
    if (frames == 0) rate = kSampleRates[(p[2] & 0x3C) >> 2];
    // The 13-bit frame length in bytes, header included.
    const uint32_t length = ((p[3] & 3u) << 11) | (static_cast<uint32_t>(p[4]) << 3) | (p[5] >> 5);
    total += length;
    // A zero length would never advance, and a frame longer than the bytes held cannot be stepped
    // over here.
    if (length == 0 || length > static_cast<uint32_t>(b.bytes_into_buffer)) break;
    Advance(length);
    if (frames == UINT32_MAX) break;
    ++frames;
  }
  // One frame is 1024 samples per channel. At 44100 Hz with frames averaging 372 bytes: 43.07
  // frames/s × 0.372 kB × 8 ≈ 128.2, giving 128.
  const double framesPerSecond = rate / 1024.0;
  const double bytesPerFrame = frames > 0 ? static_cast<double>(total) / (frames * 1000.0) : 0.0;
  return static_cast<int32_t>(8.0 * bytesPerFrame * framesPerSecond + 0.5);
}

// --- opening and closing -----------------------------------------------------------------

void TAACIn::Discard() noexcept {
  // Undoes an open: frees the decoder and resets the window. A stream assigned from outside is
  // rewound for reuse, with failures swallowed because this is noexcept. A stream opened here is
  // released.
  if (HDecoder != nullptr) {
    NeAACDecClose(HDecoder);
    HDecoder = nullptr;
  }
  b = TAACBuffer{};
  FSkip = 0;
  if (FStreamAssigned) {
    try {
      if (FStream != nullptr) FStream->SetPosition(0);
    } catch (...) {
    }
  } else {
    ReleaseOwnedStream();
  }
}

void TAACIn::ReadLeadingTag() {
  FCommonTags.Clear();
  FId3v2Tags.Clear();
  // The tag reader works on a file handle: a file of our own, or none for other streams.
  auto* file = dynamic_cast<TAuFileStream*>(FStream);
  // Other stream kinds simply yield no tags.
  if (file == nullptr) return;
  const int64_t saved = file->Position();
  try {
    file->SetPosition(0);
    if (TId3v2Tags::Presents(file->Handle()) && FId3v2Tags.ReadFromFile(file->Handle())) {
      FCommonTags.SetArtist(FId3v2Tags.Artist());
      FCommonTags.SetTitle(FId3v2Tags.Title());
      FCommonTags.SetAlbum(FId3v2Tags.Album());
      FCommonTags.SetGenre(FId3v2Tags.Genre());
      FCommonTags.SetYear(FId3v2Tags.Year());
      FCommonTags.SetTrack(FId3v2Tags.Track());
    }
  } catch (const std::exception&) {
    // A tag that cannot be read leaves the sets empty; the audio is what counts.
  }
  // Restores the position so the audio reading that follows starts where it left off.
  file->SetPosition(saved);
}

void TAACIn::OpenSource() {
  LoadNeAACLibrary();
  // The library check runs before taking the lock, so a missing library throws on every call.
  if (!NeAACLoaded.load()) throw EAuException(NeAACMissingMessage());
  std::lock_guard lock(OpenCS);
  // The first successful open wins; later calls return at once while FOpened stays above 0.
  if (FOpened.load() > 0) return;
  FValid = false;
  if (!FStreamAssigned) {
    try {
      OpenSourceStream();
    } catch (const std::exception&) {
      throw EAuException("Failed to open stream");
    }
  }
  try {
    b = TAACBuffer{};
    b.buffer = _Buf.get();
    b.infile = FStream;
    FSkip = 0;
    FBytesRead = 0;
    FBOffset = 0;
    FStream->SetPosition(0);
    const int64_t got = FStream->Read(b.buffer, kInputSize);
    b.bytes_into_buffer = got > 0 ? static_cast<int32_t>(got) : 0;
    b.at_eof = b.bytes_into_buffer < static_cast<int32_t>(kInputSize);

    uint32_t tagSize = 0;
    // The ID3v2 size is four 7-bit bytes and excludes the 10-byte header: 00 00 02 01 gives 257,
    // so tagSize is 267. Advance may skip past the buffer through FSkip.
    if (b.bytes_into_buffer >= 10 && std::memcmp(b.buffer, "ID3", 3) == 0) {
      const uint8_t* p = b.buffer;
      tagSize = 10 + ((static_cast<uint32_t>(p[6] & 0x7F) << 21) | (static_cast<uint32_t>(p[7] & 0x7F) << 14) |
                      (static_cast<uint32_t>(p[8] & 0x7F) << 7) | (p[9] & 0x7Fu));
      Advance(tagSize);
      Fill();
    }
    ReadLeadingTag();

    HDecoder = NeAACDecOpen();
    if (HDecoder == nullptr) throw EAuException("Error nitializing the decoder");
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(HDecoder);

    int32_t estimate = 0;
    const uint8_t* p = b.buffer;
    if (b.bytes_into_buffer >= 2 && IsAdtsSync(p)) {
      estimate = ScanAdtsBitrate();
      // The scan consumed the window, so reading restarts at the first frame after the tag.
      LoadFrom(tagSize);
    } else if (b.bytes_into_buffer >= 4 && std::memcmp(p, "ADIF", 4) == 0) {
      const uint32_t skip = (b.bytes_into_buffer > 4 && (p[4] & 0x80) != 0) ? 9 : 0;
      if (b.bytes_into_buffer > static_cast<int32_t>(7 + skip)) {
        const uint32_t bitrate = (static_cast<uint32_t>(p[4 + skip] & 15) << 19) |
                                 (static_cast<uint32_t>(p[5 + skip]) << 11) |
                                 (static_cast<uint32_t>(p[6 + skip]) << 3) | (p[7 + skip] >> 5);
        estimate = static_cast<int32_t>(bitrate / 1000.0 + 0.5);
      }
    }
    // Any other stream has no header to estimate from: its bitrate stays 0.

    Fill();
    unsigned long rate = 0;
    unsigned char channels = 0;
    // NeAACDecInit parses the stream header; r is the number of header bytes it took, which are
    // skipped next.
    const long r = NeAACDecInit(HDecoder, b.buffer, static_cast<unsigned long>(std::max(b.bytes_into_buffer, 0)),
                                &rate, &channels);
    if (r < 0) throw EAuException("Error nitializing the decoder");
    Advance(static_cast<uint32_t>(r));
    Fill();
    FSR = static_cast<uint32_t>(rate);
    FChan = channels;
    // The decoder's configured output format decides the bytes per sample, and 0 means one that
    // cannot be packed.
    const uint32_t bits = AacOutputBits(config->outputFormat);
    if (bits == 0) throw EAuException("Unsupported sample format.");
    FBPS = bits;
    // The first block tells the output's real channels and rate; its PCM is the first one
    // handed out (the decoder has already kept its priming back).
    DecodeBlock();
    FBitrate = estimate;
    FSize = -1;
  } catch (...) {
    // Any failure after the stream was opened undoes everything, then rethrows to the caller.
    Discard();
    FValid = false;
    throw;
  }
  FValid = true;
  FOpened = FOpened.load() + 1;
}

void TAACIn::CloseSource() {
  // DataCS is taken first, so a ReadData already running finishes before the decoder is freed.
  std::lock_guard data(DataCS);
  std::lock_guard open(OpenCS);
  if (FOpened.load() <= 0) return;
  Discard();
  FBytesRead = 0;
  FBOffset = 0;
  FOpened = 0;
}

// --- reading ---------------------------------------------------------------------------

void TAACIn::DecodeBlock() {
  FBytesRead = 0;
  FBOffset = 0;
  bool decoded = false;
  NeAACDecFrameInfo info{};
  // Repeats calls that yield no samples until one block produces PCM or the data runs out.
  while (FBytesRead == 0 && (!b.at_eof || b.bytes_into_buffer > 0)) {
    info = NeAACDecFrameInfo{};
    void* pcm = NeAACDecDecode(HDecoder, &info, b.buffer, static_cast<unsigned long>(std::max(b.bytes_into_buffer, 0)));
    decoded = true;
    // Advanced before the error check, then refilled, so the next call sees the following frame at
    // the front.
    Advance(static_cast<uint32_t>(std::min<unsigned long>(info.bytesconsumed, UINT32_MAX)));
    Fill();
    if (info.error != 0) {
      const char* message = NeAACDecGetErrorMessage(info.error);
      throw EAuException(message != nullptr ? message : "Error reading data.");
    }
    const uint32_t bytes = FBPS.load() / 8;
    // samples counts every channel's values, so its packed size in bytes must fit in Buf2.
    if (info.samples > 0 && (pcm == nullptr || info.samples * bytes > kOutputSize))
      throw EAuException("Error reading data.");
    if (info.samples > 0)
      FBytesRead = PackAacSamples(pcm, static_cast<uint32_t>(info.samples), FBPS.load(), Buf2.get(),
                                  AacChannelOrder(info.channel_position, info.channels));
    // A call that neither consumed nor produced anything would repeat for ever: the data
    // ends there.
    if (info.bytesconsumed == 0 && info.samples == 0) break;
  }
  // The last frame's info, which may differ from what NeAACDecInit reported, sets the channels and
  // rate.
  if (decoded && info.channels > 0) {
    FChan = info.channels;
    FSR = static_cast<uint32_t>(info.samplerate);
  }
}

void TAACIn::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  std::lock_guard lock(DataCS);
  const uint32_t wanted = Bytes;
  Buffer = nullptr;
  Bytes = 0;
  // Not opened, so it returns a null buffer and zero bytes.
  if (HDecoder == nullptr) return;
  if (FBOffset >= FBytesRead) {
    // At the end of the data the null, zero-byte result tells the caller nothing is left.
    if (b.at_eof && b.bytes_into_buffer <= 0) return;
    DecodeBlock();
  }
  // With a 4096-byte block, FBOffset at 3000 and 2048 bytes wanted, the call returns 1096.
  Bytes = std::min(wanted, FBytesRead - FBOffset);
  Buffer = Buf2.get() + FBOffset;
  FBOffset += Bytes;
}

// Refuses every seek and leaves the position argument unchanged.
bool TAACIn::SeekSample(int64_t&) { return false; }

}  // namespace zelvo
