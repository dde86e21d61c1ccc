/*
 * Wraps the runtime's synchronous reader in a wma_sync_reader record. wma_reader_open resets the
 * record, wraps the TStream as an IStream and opens the reader over it. It then picks an audio
 * output and an output format by the channel request and reads the duration from the header info.
 * wma_reader_read hands out slices of the runtime's sample buffers, wma_reader_seek drops the
 * pending slice and restarts the range, and wma_reader_close releases everything. The other
 * functions return 0 or empty values while r.reader (or HeaderInfo) is unset.
 */
#include "libwma1.h"

#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "Rounding.h"

namespace zelvo {

namespace {

// Runtime times are in 100-nanosecond ticks, so 100000 of them make one centisecond (10 ms).
constexpr int64_t kTicksPerCentisecond = 100000;

// The WAVEFORMATEX layout of a media properties object; empty for any other format type.
std::optional<wma_format> WaveFormatOf(IWMMediaProps* props) {
  if (props == nullptr) return std::nullopt;
  DWORD size = 0;
  // The first call, with a null buffer, only reports the size; a size below WM_MEDIA_TYPE cannot
  // hold the structure.
  if (Failed(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE))
    return std::nullopt;
  // Rounded up to whole 8-byte words, for example a 90-byte type takes 12 words (96 bytes).
  std::vector<uint64_t> storage((size + 7) / 8);  // WM_MEDIA_TYPE needs 8-byte alignment
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
  if (Failed(props->GetMediaType(type, &size))) return std::nullopt;
  // Only a WaveFormatEx block at least as large as WAVEFORMATEX is read; anything else yields
  // nullopt.
  if (!(type->formattype == WMFORMAT_WaveFormatEx) || type->pbFormat == nullptr ||
      type->cbFormat < sizeof(WAVEFORMATEX))
    return std::nullopt;
  WAVEFORMATEX wf;
  // The block is copied out rather than read in place through a WAVEFORMATEX pointer.
  std::memcpy(&wf, type->pbFormat, sizeof(wf));
  return wma_format{wf.nChannels, wf.wBitsPerSample, wf.nSamplesPerSec};
}

bool IsAudio(IWMMediaProps* props) {
  DWORD size = 0;
  if (Failed(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE)) return false;
  std::vector<uint64_t> storage((size + 7) / 8);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
  return Succeeded(props->GetMediaType(type, &size)) && type->majortype == WMMEDIATYPE_Audio;
}

void SetBoolSetting(IWMSyncReader* reader, uint32_t output, const char16_t* name, bool value) {
  // BOOL true is passed as -1 (all bits set), and both setters pass 4 bytes, the size of BOOL and
  // DWORD.
  const BOOL v = value ? -1 : 0;
  reader->SetOutputSetting(output, name, WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&v), 4);
}

void SetNumberSetting(IWMSyncReader* reader, uint32_t output, const char16_t* name, DWORD value) {
  reader->SetOutputSetting(output, name, WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// Called only before has_audio is set, so a failed open leaves the record without a reader and
// without audio.
void ReleaseAfterFailure(wma_sync_reader& r) {
  r.reader.Reset();
  r.AuStream.Reset();
  r.AudioStream.Reset();
}

// Stream number 0 asks for a file-level attribute; a missing header or a failed query gives 0.
uint32_t NumberAttribute(wma_sync_reader& r, const char16_t* name) {
  if (!r.HeaderInfo) return 0;
  WORD streamNum = 0;
  WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
  uint32_t value = 0;
  WORD length = sizeof(value);
  if (Failed(r.HeaderInfo->GetAttributeByName(&streamNum, name, &type,
                                              reinterpret_cast<BYTE*>(&value), &length)))
    return 0;
  return value;
}

}  // namespace

void wma_reader_open(wma_sync_reader& r, TStream* stream, bool discrete, int8_t channel_request) {
  // Resetting first means no field from an earlier open survives a failed one.
  r = wma_sync_reader{};
  LoadWMVCoreLibrary();  // a program that did not load the runtime at its start does it now
  if (!WMVCoreLoaded() || stream == nullptr) return;
  const TWMCreateSyncReader create = WMVCore().WMCreateSyncReader;
  if (create == nullptr) return;
  if (Failed(create(nullptr, 0, r.reader.Put())) || !r.reader) {
    r.reader.Reset();
    return;
  }
  r.AudioStream = TAudioStream::Create();
  r.AudioStream->AssignStream(stream);
  if (Failed(r.AudioStream.As(IID_IStream, r.AuStream))) {
    ReleaseAfterFailure(r);
    return;
  }
  // A second attempt is made after moving the stream to byte 30; a stream whose Seek throws ends
  // the open there.
  if (Failed(r.reader->OpenStream(r.AuStream.Get()))) {
    // Some files carry a few bytes in front of their header.
    bool moved = true;
    try {
      stream->Seek(30, TSeekOrigin::soBeginning);
    } catch (const std::exception&) {
      moved = false;
    }
    if (!moved || Failed(r.reader->OpenStream(r.AuStream.Get()))) {
      ReleaseAfterFailure(r);
      return;
    }
  }
  DWORD outputs = 0;
  if (Failed(r.reader->GetOutputCount(&outputs))) {
    ReleaseAfterFailure(r);
    return;
  }
  // Each audio output is examined, and one accepted later replaces any earlier choice, so r.output
  // ends as the last output with an accepted format.
  for (DWORD i = 0; i < outputs; ++i) {
    TComPtr<IWMOutputMediaProps> props;
    if (Failed(r.reader->GetOutputProps(i, props.Put())) || !props) continue;
    if (!IsAudio(props.Get())) continue;
    SetBoolSetting(r.reader.Get(), i, g_wszEnableDiscreteOutput, discrete);
    const std::optional<wma_format> current = WaveFormatOf(props.Get());
    // For the default request, the output's current format sets the channel count and rate that
    // the candidate formats must match.
    if (channel_request == kChannelRequestDefault && current) {
      r.channels = current->channels;
      r.SampleRate = static_cast<int32_t>(current->sample_rate);
    }
    if (channel_request == kChannelRequest5dot1 || channel_request == kChannelRequest7dot1)
      SetNumberSetting(r.reader.Get(), i, g_wszSpeakerConfig, static_cast<DWORD>(channel_request));
    DWORD count = 0;
    if (Failed(r.reader->GetOutputFormatCount(i, &count))) continue;
    // Every accepted format is applied at once. Its width becomes the new floor, so under the
    // default request the widest match (the last among equals) stays selected.
    for (DWORD f = 0; f < count; ++f) {
      TComPtr<IWMOutputMediaProps> format;
      if (Failed(r.reader->GetOutputFormat(i, f, format.Put())) || !format) continue;
      const std::optional<wma_format> wf = WaveFormatOf(format.Get());
      if (!wf) continue;
      bool accept = false;
      switch (channel_request) {
        case kChannelRequestDefault:
          accept = wf->bits_per_sample >= r.BitsPerSample &&
                   static_cast<int32_t>(wf->sample_rate) == r.SampleRate &&
                   wf->channels == r.channels;
          break;
        case kChannelRequest5dot1:
        case kChannelRequest7dot1:
          accept = wf->channels == channel_request;
          break;
        // Channels, rate and width must each be at least those already chosen, so the choice only
        // climbs. Once (2 ch, 44100 Hz, 16-bit) is chosen, (1 ch, 48000 Hz, 16-bit) is rejected
        // and (2 ch, 48000 Hz, 24-bit) is taken.
        case kChannelRequestMax:
          accept = wf->channels >= r.channels &&
                   static_cast<int32_t>(wf->sample_rate) >= r.SampleRate &&
                   wf->bits_per_sample >= r.BitsPerSample;
          break;
        default:
          break;
      }
      if (!accept) continue;
      r.has_audio = true;
      r.output = i;
      if (channel_request != kChannelRequestDefault) {
        r.channels = wf->channels;
        r.SampleRate = static_cast<int32_t>(wf->sample_rate);
      }
      r.BitsPerSample = wf->bits_per_sample;
      r.reader->SetOutputProps(i, format.Get());
    }
  }
  if (!r.has_audio) return;
  r.reader->GetStreamNumberForOutput(r.output, &r.stream);
  // Passing 0 asks for decoded rather than compressed samples; NS_E_PROTECTED_CONTENT from that
  // call marks the content protected.
  r._protected = r.reader->SetReadStreamSamples(r.stream, 0) == NS_E_PROTECTED_CONTENT;
  if (Failed(r.reader.As(IID_IWMHeaderInfo, r.HeaderInfo))) r.HeaderInfo.Reset();
  if (r.HeaderInfo) {
    WORD streamNum = 0;
    WMT_ATTR_DATATYPE type = WMT_TYPE_QWORD;
    int64_t duration = 0;
    WORD length = sizeof(duration);
    // The duration, in ticks, is kept only when the query succeeds; otherwise it keeps its reset
    // value.
    if (Succeeded(r.HeaderInfo->GetAttributeByName(&streamNum, g_wszWMDuration, &type,
                                                   reinterpret_cast<BYTE*>(&duration), &length)))
      r.duration = duration;
  }
}

uint32_t wma_reader_duration(const wma_sync_reader& r) {
  // A missing or non-positive duration reports 0 rather than a negative value.
  if (r.duration <= 0) return 0;
  // Example: 1234567890 ticks is 12345.6789 centiseconds, which rounds to 12346.
  return static_cast<uint32_t>(
      RoundHalfEven(static_cast<double>(r.duration) / static_cast<double>(kTicksPerCentisecond)));
}

wma_format wma_reader_audio_format(const wma_sync_reader& r) {
  return wma_format{static_cast<uint16_t>(r.channels), static_cast<uint16_t>(r.BitsPerSample),
                    static_cast<uint32_t>(r.SampleRate)};
}

uint32_t wma_reader_format_count(wma_sync_reader& r, bool discrete) {
  if (!r.reader) return 0;
  // The discrete setting is applied before the count is asked, because the count is read under
  // whatever setting is current.
  SetBoolSetting(r.reader.Get(), r.output, g_wszEnableDiscreteOutput, discrete);
  DWORD count = 0;
  if (Failed(r.reader->GetOutputFormatCount(r.output, &count))) return 0;
  return count;
}

wma_format wma_reader_format_spec(wma_sync_reader& r, bool discrete, uint32_t index) {
  if (!r.reader) return {};
  SetBoolSetting(r.reader.Get(), r.output, g_wszEnableDiscreteOutput, discrete);
  TComPtr<IWMOutputMediaProps> format;
  if (Failed(r.reader->GetOutputFormat(r.output, index, format.Put())) || !format) return {};
  return WaveFormatOf(format.Get()).value_or(wma_format{});
}

void wma_reader_select_format(wma_sync_reader& r, bool discrete, uint32_t index) {
  if (!r.reader) return;
  SetBoolSetting(r.reader.Get(), r.output, g_wszEnableDiscreteOutput, discrete);
  TComPtr<IWMOutputMediaProps> format;
  if (Failed(r.reader->GetOutputFormat(r.output, index, format.Put())) || !format) return;
  // Only the format is switched; r.output stays, and the record's shape is updated only when the
  // format is WaveFormatEx.
  r.reader->SetOutputProps(r.output, format.Get());
  if (const std::optional<wma_format> wf = WaveFormatOf(format.Get())) {
    r.channels = wf->channels;
    r.SampleRate = static_cast<int32_t>(wf->sample_rate);
    r.BitsPerSample = wf->bits_per_sample;
  }
}

uint32_t wma_reader_bitrate(wma_sync_reader& r) { return NumberAttribute(r, g_wszWMBitrate); }

int32_t wma_reader_is_vbr(wma_sync_reader& r) {
  return static_cast<int32_t>(NumberAttribute(r, g_wszWMIsVBR));
}

std::u16string wma_reader_string_attribute(wma_sync_reader& r, const char16_t* name) {
  if (!r.HeaderInfo) return {};
  WORD streamNum = 0;
  WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
  WORD length = 0;
  // A query with a null buffer gives the length in bytes; fewer than 2 bytes cannot hold one
  // UTF-16 unit.
  if (Failed(r.HeaderInfo->GetAttributeByName(&streamNum, name, &type, nullptr, &length)) ||
      length < 2)
    return {};
  std::u16string text(length / 2, u'\0');
  if (Failed(r.HeaderInfo->GetAttributeByName(&streamNum, name, &type,
                                              reinterpret_cast<BYTE*>(text.data()), &length)) ||
      type != WMT_TYPE_STRING)
    return {};
  // Bytes become UTF-16 units and trailing terminators are trimmed, so "Rock" stored in 10 bytes
  // becomes 5 units, then 4.
  text.resize(length / 2);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

void wma_reader_read(wma_sync_reader& r, uint8_t*& Data, uint32_t& Bytes) {
  const uint32_t wanted = Bytes;
  Data = nullptr;
  Bytes = 0;
  if (!r.reader) return;
  // Serves the rest of the current buffer from r.offset, at most the wanted count per call, and
  // fetches the next sample once it is used up. With a 4096-byte sample and 1500 wanted, calls
  // return 1500, 1500 and 1096 bytes.
  for (;;) {
    if (r.buffer) {
      BYTE* data = nullptr;
      DWORD length = 0;
      if (Succeeded(r.buffer->GetBufferAndLength(&data, &length)) && r.offset < length) {
        const uint32_t n = std::min<uint32_t>(length - r.offset, wanted);
        Data = data + r.offset;
        Bytes = n;
        r.offset += n;
        return;
      }
      r.buffer.Reset();
      r.offset = 0;
    }
    QWORD time = 0, duration = 0;
    DWORD flags = 0, outputNum = 0;
    WORD streamNum = 0;
    const HRESULT hr = r.reader->GetNextSample(r.stream, r.buffer.Put(), &time, &duration, &flags,
                                               &outputNum, &streamNum);
    if (Failed(hr) || !r.buffer) {
      // A read error on the file is recorded in data_lost; any failure or end returns 0 bytes with
      // a null pointer.
      if (hr == NS_E_FILE_READ) r.data_lost = true;
      r.buffer.Reset();
      return;
    }
  }
}

void wma_reader_seek(wma_sync_reader& r, uint32_t time) {
  // The half-read buffer and any earlier data loss belong to the old position and are dropped.
  r.buffer.Reset();
  r.offset = 0;
  r.data_lost = false;
  if (!r.reader) return;
  // Centiseconds become ticks, so 250 starts at 25,000,000 ticks (2.5 s); a duration of 0 reads to
  // the end.
  r.reader->SetRange(static_cast<QWORD>(time) * kTicksPerCentisecond, 0);
}

void wma_reader_close(wma_sync_reader& r) {
  // The reader is closed before its interfaces are released, and the pending sample buffer is
  // released with them.
  if (r.reader) r.reader->Close();
  r.buffer.Reset();
  r.reader.Reset();
  r.HeaderInfo.Reset();
  r.AuStream.Reset();
  r.AudioStream.Reset();
}

}  // namespace zelvo
