#include "LameBinding.h"

#include <fcntl.h>
#include <lame/lame.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "DynamicLibrary.h"

namespace zelvo::lame {

BE_CONFIG_MP3_FORMAT BE_CONFIG::OlderLayout() const {
  BE_CONFIG_MP3_FORMAT value{};
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(this) + 4, sizeof value);
  return value;
}

void BE_CONFIG::SetOlderLayout(const BE_CONFIG_MP3_FORMAT& value) {
  std::memcpy(reinterpret_cast<uint8_t*>(this) + 4, &value, sizeof value);
}

namespace {

// libmp3lame's own entry points, typed from its header.
#define ZELVO_LAME_ENTRY_POINTS(X)                                                          \
  X(lame_init) X(lame_init_params) X(lame_close) X(lame_set_in_samplerate)                  \
  X(lame_set_out_samplerate) X(lame_set_num_channels) X(lame_set_mode) X(lame_set_force_ms) \
  X(lame_set_brate) X(lame_set_VBR) X(lame_set_VBR_q) X(lame_set_VBR_min_bitrate_kbps)      \
  X(lame_set_VBR_max_bitrate_kbps) X(lame_set_VBR_mean_bitrate_kbps) X(lame_set_bWriteVbrTag) \
  X(lame_set_quality) X(lame_set_copyright) X(lame_set_original) X(lame_set_error_protection) \
  X(lame_set_extension) X(lame_set_strict_ISO) X(lame_set_disable_reservoir)                \
  X(lame_set_emphasis) X(lame_get_framesize) X(lame_encode_buffer)                          \
  X(lame_encode_buffer_interleaved) X(lame_encode_flush) X(lame_encode_flush_nogap)         \
  X(lame_get_lametag_frame)

namespace mp3lame {
#define ZELVO_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
ZELVO_LAME_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY
}  // namespace mp3lame

DynamicLibrary& Library() {
  static DynamicLibrary library("libmp3lame.so.0");
  return library;
}

// One open encoder stream of the interface.
struct EncoderStream {
  lame_global_flags* gfp = nullptr;
  int channels = 2;
  uint32_t outputBufferSize = 0;  // what beInitStream told the caller to allocate
  bool writeTag = false;
};

// The interface hands out 32-bit handles, so the encoders live in a table of this layer.
class StreamTable {
 public:
  HBE_STREAM Add(const EncoderStream& stream) {
    std::lock_guard lock(FLock);
    do {
      ++FNext;
    } while (FNext == 0 || FStreams.count(FNext) != 0);
    FStreams[FNext] = stream;
    return FNext;
  }
  bool Find(HBE_STREAM handle, EncoderStream& stream) {
    std::lock_guard lock(FLock);
    auto it = FStreams.find(handle);
    if (it == FStreams.end()) return false;
    stream = it->second;
    return true;
  }
  bool Remove(HBE_STREAM handle, EncoderStream& stream) {
    std::lock_guard lock(FLock);
    auto it = FStreams.find(handle);
    if (it == FStreams.end()) return false;
    stream = it->second;
    FStreams.erase(it);
    return true;
  }

 private:
  std::mutex FLock;
  std::map<HBE_STREAM, EncoderStream> FStreams;
  HBE_STREAM FNext = 0;
};

StreamTable& Streams() {
  static StreamTable table;
  return table;
}

// The VBR frame of the stream this thread closed last: beWriteVBRHeader names only a file,
// and a writer closes its stream and writes the header on its own worker thread.
std::vector<uint8_t>& PendingTagFrame() {
  thread_local std::vector<uint8_t> frame;
  return frame;
}

bool IsTrue(int32_t flag) { return flag != 0; }

// Largest Layer III frame (MPEG-1, 320 kbit/s at 32 kHz, padded) with room to spare.
constexpr size_t kMaxFrameBytes = 2880;

// Keeps the Xing/Info frame of an encoder that is to be closed; empty when none was asked
// for or LAME wrote none.
std::vector<uint8_t> TakeTagFrame(const EncoderStream& stream) {
  std::vector<uint8_t> frame;
  if (!stream.writeTag) return frame;
  frame.resize(kMaxFrameBytes);
  const size_t n = mp3lame::lame_get_lametag_frame(stream.gfp, frame.data(), frame.size());
  frame.resize(n <= kMaxFrameBytes ? n : 0);
  return frame;
}

// Where the first MPEG frame of a file starts: after a leading ID3v2 tag, if any.
bool FirstFrameOffset(int fd, off_t& offset) {
  uint8_t header[10];
  offset = 0;
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
  if (std::memcmp(header, "ID3", 3) == 0) {
    const off_t size = (off_t{header[6]} << 21) | (off_t{header[7]} << 14) |
                       (off_t{header[8]} << 7) | off_t{header[9]};
    offset = 10 + size + ((header[5] & 0x10) != 0 ? 10 : 0);
  }
  return true;
}

// Replaces the frame LAME reserved at the start of the audio with the final tag frame.
// Refuses a file whose audio does not start with a frame header, so a wrong file is never
// overwritten.
BE_ERR WriteTagFrame(const std::vector<uint8_t>& frame, const char* fileName) {
  if (fileName == nullptr || frame.empty()) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  const int fd = ::open(fileName, O_RDWR | O_CLOEXEC);
  if (fd < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  BE_ERR result = BE_ERR_INVALID_FORMAT;
  off_t offset = 0;
  uint8_t sync[2];
  if (FirstFrameOffset(fd, offset) && ::pread(fd, sync, 2, offset) == 2 && sync[0] == 0xFF &&
      (sync[1] & 0xE0) == 0xE0) {
    const ssize_t n = ::pwrite(fd, frame.data(), frame.size(), offset);
    result = n == static_cast<ssize_t>(frame.size()) ? BE_ERR_SUCCESSFUL : BE_ERR_BUFFER_TOO_SMALL;
  }
  ::close(fd);
  return result;
}

MPEG_mode ModeFor(uint32_t nMode, bool& valid) {
  valid = true;
  switch (nMode) {
    case BE_MP3_MODE_STEREO: return STEREO;
    case BE_MP3_MODE_JSTEREO: return JOINT_STEREO;
    case BE_MP3_MODE_DUALCHANNEL: return STEREO;  // LAME has no dual channel mode
    case BE_MP3_MODE_MONO: return MONO;
    default: valid = false; return NOT_SET;
  }
}

// The settings of both layouts that the encoder set-up needs.
struct Settings {
  uint32_t sampleRate = 0, reSampleRate = 0, mode = 0, bitrate = 0, maxBitrate = 0;
  uint32_t emphasis = 0, vbrQuality = 0, vbrAbrBps = 0;
  int32_t vbrMethod = VBR_METHOD_NONE;
  bool privateBit = false, crc = false, copyright = false, original = false;
  bool writeVbrHeader = false, enableVbr = false, noRes = false, strictIso = false;
  uint16_t quality = 0;
};

bool ReadSettings(const BE_CONFIG& config, Settings& s) {
  if (config.dwConfig == BE_CONFIG_MP3) {
    const BE_CONFIG_MP3_FORMAT mp3 = config.OlderLayout();
    s.sampleRate = mp3.dwSampleRate;
    s.mode = mp3.byMode;
    s.bitrate = mp3.wBitrate;
    s.privateBit = IsTrue(mp3.bPrivate);
    s.crc = IsTrue(mp3.bCRC);
    s.copyright = IsTrue(mp3.bCopyright);
    s.original = IsTrue(mp3.bOriginal);
    return true;
  }
  if (config.dwConfig != BE_CONFIG_LAME) return false;
  s.sampleRate = config.dwSampleRate1;
  s.reSampleRate = config.dwReSampleRate;
  s.mode = config.nMode;
  s.bitrate = config.dwBitrate;
  s.maxBitrate = config.dwMaxBitrate;
  s.emphasis = config.dwEmphasis;
  s.privateBit = IsTrue(config.bPrivate1);
  s.crc = IsTrue(config.bCRC1);
  s.copyright = IsTrue(config.bCopyright1);
  s.original = IsTrue(config.bOriginal1);
  s.writeVbrHeader = IsTrue(config.bWriteVBRHeader);
  s.enableVbr = IsTrue(config.bEnableVBR);
  s.vbrQuality = config.nVBRQuality;
  s.vbrAbrBps = config.dwVbrAbr_bps;
  s.vbrMethod = config.nVbrMethod;
  s.noRes = IsTrue(config.bNoRes);
  s.strictIso = IsTrue(config.bStrictIso);
  s.quality = config.nQuality;
  return true;
}

// Hands the settings to a fresh encoder; false for settings LAME cannot take.
bool Configure(lame_global_flags* gfp, const Settings& s) {
  namespace l = mp3lame;
  bool validMode = false;
  const MPEG_mode mode = ModeFor(s.mode, validMode);
  if (!validMode) return false;
  l::lame_set_in_samplerate(gfp, static_cast<int>(s.sampleRate));
  if (s.reSampleRate > 0) l::lame_set_out_samplerate(gfp, static_cast<int>(s.reSampleRate));
  l::lame_set_num_channels(gfp, mode == MONO ? 1 : 2);
  l::lame_set_mode(gfp, mode);
  if (s.mode == BE_MP3_MODE_DUALCHANNEL) l::lame_set_force_ms(gfp, 1);
  l::lame_set_bWriteVbrTag(gfp, s.writeVbrHeader ? 1 : 0);
  if (s.enableVbr) {
    l::lame_set_VBR_q(gfp, static_cast<int>(std::min<uint32_t>(s.vbrQuality, 9)));
    switch (s.vbrMethod) {
      case VBR_METHOD_NONE: l::lame_set_VBR(gfp, vbr_off); break;
      case VBR_METHOD_DEFAULT: l::lame_set_VBR(gfp, vbr_default); break;
      case VBR_METHOD_OLD: l::lame_set_VBR(gfp, vbr_rh); break;
      case VBR_METHOD_NEW:
      case VBR_METHOD_MTRH: l::lame_set_VBR(gfp, vbr_mtrh); break;
      case VBR_METHOD_ABR: l::lame_set_VBR(gfp, vbr_abr); break;
      default: return false;
    }
    if (s.bitrate > 0) l::lame_set_VBR_min_bitrate_kbps(gfp, static_cast<int>(s.bitrate));
    if (s.maxBitrate > 0) l::lame_set_VBR_max_bitrate_kbps(gfp, static_cast<int>(s.maxBitrate));
    if (s.vbrAbrBps > 0) {
      l::lame_set_VBR(gfp, vbr_abr);
      const uint32_t kbps = std::clamp<uint32_t>((s.vbrAbrBps + 500) / 1000, 8, 320);
      l::lame_set_VBR_mean_bitrate_kbps(gfp, static_cast<int>(kbps));
    }
  } else {
    l::lame_set_VBR(gfp, vbr_off);
    l::lame_set_brate(gfp, static_cast<int>(s.bitrate));
  }
  l::lame_set_emphasis(gfp, static_cast<int>(s.emphasis));
  l::lame_set_copyright(gfp, s.copyright ? 1 : 0);
  l::lame_set_original(gfp, s.original ? 1 : 0);
  l::lame_set_error_protection(gfp, s.crc ? 1 : 0);
  l::lame_set_extension(gfp, s.privateBit ? 1 : 0);
  l::lame_set_strict_ISO(gfp, s.strictIso ? 1 : 0);
  l::lame_set_disable_reservoir(gfp, s.noRes ? 1 : 0);
  // A quality is taken only when its low byte is the complement of its high byte, so the
  // zero of an untouched record keeps LAME's own default.
  const uint16_t q = s.quality;
  if ((q & 0xFF) == ((~q >> 8) & 0xFF)) l::lame_set_quality(gfp, q & 0xFF);
  return true;
}

BE_ERR InitStream(BE_CONFIG* pbeConfig, uint32_t* dwSamples, uint32_t* dwBufferSize,
                  HBE_STREAM* phbeStream) {
  if (pbeConfig == nullptr || dwSamples == nullptr || dwBufferSize == nullptr ||
      phbeStream == nullptr)
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  Settings settings;
  if (!ReadSettings(*pbeConfig, settings)) return BE_ERR_INVALID_FORMAT;
  // LAME would take a missing rate for 44.1 kHz and write a file at the wrong speed.
  if (settings.sampleRate == 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  lame_global_flags* gfp = mp3lame::lame_init();
  if (gfp == nullptr) return BE_ERR_NO_MORE_HANDLES;
  if (!Configure(gfp, settings) || mp3lame::lame_init_params(gfp) != 0) {
    mp3lame::lame_close(gfp);
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  }
  EncoderStream stream;
  stream.gfp = gfp;
  stream.channels = settings.mode == BE_MP3_MODE_MONO ? 1 : 2;
  stream.writeTag = settings.writeVbrHeader;
  // One MPEG frame of input per chunk (1152 per channel, 576 at the MPEG-2 rates); the
  // output bound is LAME's own worst case for that many samples.
  const uint32_t frameSamples = static_cast<uint32_t>(mp3lame::lame_get_framesize(gfp));
  stream.outputBufferSize = frameSamples * 5 / 4 + 7200;
  *dwSamples = frameSamples * static_cast<uint32_t>(stream.channels);
  *dwBufferSize = stream.outputBufferSize;
  *phbeStream = Streams().Add(stream);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR EncodeChunk(HBE_STREAM hbeStream, uint32_t nSamples, int16_t* pSamples, uint8_t* pOutput,
                   uint32_t* pdwOutput) {
  EncoderStream stream;
  if (!Streams().Find(hbeStream, stream)) return BE_ERR_INVALID_HANDLE;
  if (pdwOutput == nullptr || pOutput == nullptr || (pSamples == nullptr && nSamples > 0))
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  const int size = static_cast<int>(stream.outputBufferSize);
  int result = 0;
  if (stream.channels == 1) {
    result = mp3lame::lame_encode_buffer(stream.gfp, pSamples, pSamples,
                                         static_cast<int>(nSamples), pOutput, size);
  } else {
    result = mp3lame::lame_encode_buffer_interleaved(stream.gfp, pSamples,
                                                     static_cast<int>(nSamples / 2), pOutput, size);
  }
  if (result < 0) {
    *pdwOutput = 0;
    return BE_ERR_BUFFER_TOO_SMALL;
  }
  *pdwOutput = static_cast<uint32_t>(result);
  return BE_ERR_SUCCESSFUL;
}

template <typename Flush>
BE_ERR FlushStream(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput, Flush flush) {
  EncoderStream stream;
  if (!Streams().Find(hbeStream, stream)) return BE_ERR_INVALID_HANDLE;
  if (pdwOutput == nullptr || pOutput == nullptr) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  const int result = flush(stream.gfp, pOutput, static_cast<int>(stream.outputBufferSize));
  if (result < 0) {
    *pdwOutput = 0;
    return BE_ERR_BUFFER_TOO_SMALL;
  }
  *pdwOutput = static_cast<uint32_t>(result);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR DeinitStream(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput) {
  return FlushStream(hbeStream, pOutput, pdwOutput, mp3lame::lame_encode_flush);
}

BE_ERR FlushNoGap(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput) {
  return FlushStream(hbeStream, pOutput, pdwOutput, mp3lame::lame_encode_flush_nogap);
}

// The encoder is released at once; only its tag frame waits for beWriteVBRHeader.
BE_ERR CloseStream(HBE_STREAM hbeStream) {
  EncoderStream stream;
  if (!Streams().Remove(hbeStream, stream)) return BE_ERR_INVALID_HANDLE;
  PendingTagFrame() = TakeTagFrame(stream);
  mp3lame::lame_close(stream.gfp);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR WriteVBRHeader(const char* lpszFileName) {
  std::vector<uint8_t> frame;
  frame.swap(PendingTagFrame());
  if (frame.empty()) return BE_ERR_INVALID_HANDLE;
  return WriteTagFrame(frame, lpszFileName);
}

BE_ERR WriteInfoTag(HBE_STREAM hbeStream, const char* lpszFileName) {
  EncoderStream stream;
  if (!Streams().Remove(hbeStream, stream)) return BE_ERR_INVALID_HANDLE;
  const std::vector<uint8_t> frame = TakeTagFrame(stream);
  mp3lame::lame_close(stream.gfp);
  if (lpszFileName == nullptr || frame.empty()) return BE_ERR_SUCCESSFUL;
  return WriteTagFrame(frame, lpszFileName);
}

}  // namespace

void LoadLameLibrary() {
  if (LameLoaded.load(std::memory_order_acquire)) return;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&mp3lame::name)},
  // The stream calls over the entry points are published once, before LameLoaded.
  const bool loaded = Library().Load({ZELVO_LAME_ENTRY_POINTS(ZELVO_ENTRY_SLOT)}, [] {
    beInitStream = &InitStream;
    beEncodeChunk = &EncodeChunk;
    beDeinitStream = &DeinitStream;
    beCloseStream = &CloseStream;
    beWriteVBRHeader = &WriteVBRHeader;
    beFlushNoGap = &FlushNoGap;
    beWriteInfoTag = &WriteInfoTag;
  });
#undef ZELVO_ENTRY_SLOT
  if (loaded) LameLoaded.store(true, std::memory_order_release);
}

std::string LameMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo::lame
