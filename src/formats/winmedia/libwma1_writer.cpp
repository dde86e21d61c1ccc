/*
 * Encodes PCM into a one-audio-stream Windows Media file or HTTP network stream. A record is
 * opened towards a file or a network sink, then given a profile either by codec and format index
 * or by a search over the runtime's codecs for a requested shape and target; setting the profile
 * also sets up the writer's PCM input and stores its byte rate. Samples are written between begin
 * and close, each stamped with a running 100-ns time derived from that byte rate. Failures become
 * exceptions whose text adds the system's or the writer's own reason when one is found, and status
 * callbacks hold a pointer to the record to reach the owner's procedures.
 */
#include "libwma1_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>

#include "AuException.h"
#include "FailureText.h"
#include "Rounding.h"

namespace zelvo {

namespace {

// Every profile built here has exactly one stream, and it always gets this number.
constexpr uint32_t kAudioStreamNumber = 1;

// The runtime's profile manager and its codec information; empty without the runtime.
TComPtr<IWMCodecInfo3> CodecInfo(TComPtr<IWMProfileManager>* manager = nullptr) {
  // The manager is handed out even when the codec-information query fails, so a caller that needs
  // only the manager still gets it.
  TComPtr<IWMCodecInfo3> info;
  LoadWMVCoreLibrary();  // a program that did not load the runtime at its start does it now
  const TWMCreateProfileManager create = WMVCore().WMCreateProfileManager;
  if (!WMVCoreLoaded() || create == nullptr) return info;
  TComPtr<IWMProfileManager> pm;
  if (Failed(create(pm.Put())) || !pm) return info;
  if (Failed(pm.As(IID_IWMCodecInfo3, info))) info.Reset();
  if (manager != nullptr) *manager = pm;
  return info;
}

DWORD CodecCount(IWMCodecInfo3* info) {
  DWORD count = 0;
  if (Failed(info->GetCodecInfoCount(WMMEDIATYPE_Audio, &count))) return 0;
  return count;
}

HRESULT EnableVBR(IWMCodecInfo3* info, DWORD codec, BOOL on) {
  const BOOL value = on ? -1 : 0;
  return info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, codec, g_wszVBREnabled, WMT_TYPE_BOOL,
                                          reinterpret_cast<const BYTE*>(&value), 4);
}

// A media type's major type, subtype and WAVEFORMATEX; false when it has no such block.
bool ReadMediaType(IWMMediaProps* props, GUID& major, GUID& subtype, GUID& formatType, WAVEFORMATEX& wf) {
  DWORD size = 0;
  if (props == nullptr || Failed(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE)) return false;
  // The buffer is held as 64-bit words so the WM_MEDIA_TYPE cast over it is 8-byte aligned; the
  // size rounds up, e.g. 90 bytes become 12 words (96 bytes).
  std::vector<uint64_t> storage((size + 7) / 8);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
  if (Failed(props->GetMediaType(type, &size))) return false;
  major = type->majortype;
  subtype = type->subtype;
  formatType = type->formattype;
  // A type with no format block, or one shorter than WAVEFORMATEX, cannot be read as audio, so it
  // counts as unreadable even though its GUIDs were filled in.
  if (type->pbFormat == nullptr || type->cbFormat < sizeof(WAVEFORMATEX)) return false;
  std::memcpy(&wf, type->pbFormat, sizeof(wf));
  return true;
}

// The difference is narrowed to 32 bits before its absolute value is taken; e.g. target 90 and
// quality 75 give 15.
int32_t Distance(int64_t a, int64_t b) { return static_cast<int32_t>(std::llabs(static_cast<int32_t>(a - b))); }

// A refused request would leave the writer expecting other PCM than it gets (a source
// read at the wrong speed, say): the run fails instead, naming what was refused.
[[noreturn]] void RefusedInput(uint16_t channels, uint16_t bits, uint32_t rate) {
  throw EAuException("The WMA writer does not take " + std::to_string(bits) + "-bit " + std::to_string(rate) +
                     " Hz " + std::to_string(channels) + "-channel input");
}

// The writer's first audio input with a WAVEFORMATEX type takes the PCM.
void SetUpInput(wma_writer& w, uint16_t channels, uint16_t bits, uint32_t rate) {
  DWORD inputs = 0;
  if (Failed(w.writer->GetInputCount(&inputs))) RefusedInput(channels, bits, rate);
  for (DWORD i = 0; i < inputs; ++i) {
    TComPtr<IWMInputMediaProps> props;
    if (Failed(w.writer->GetInputProps(i, props.Put())) || !props) continue;
    DWORD size = 0;
    if (Failed(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE)) continue;
    std::vector<uint64_t> storage((size + 7) / 8);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
    if (Failed(props->GetMediaType(type, &size))) continue;
    if (!(type->majortype == WMMEDIATYPE_Audio) || !(type->formattype == WMFORMAT_WaveFormatEx) ||
        type->pbFormat == nullptr || type->cbFormat < sizeof(WAVEFORMATEX))
      continue;
    // The runtime's own WAVEFORMATEX is copied first, so fields not overwritten below, such as
    // cbSize, keep the runtime's values.
    w.input = i;
    WAVEFORMATEX wf;
    std::memcpy(&wf, type->pbFormat, sizeof(wf));
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = channels;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = bits;
    // Worked example: 16-bit stereo gives 32 / 8 = 4 bytes per frame, and at 44100 Hz the average
    // is 4 * 44100 = 176400 bytes per second.
    wf.nBlockAlign = static_cast<WORD>(static_cast<WORD>(bits * channels) / 8);
    wf.nAvgBytesPerSec = wf.nBlockAlign * rate;
    std::memcpy(type->pbFormat, &wf, sizeof(wf));
    // Stored before the runtime accepts the type; wma_writer_write divides by it to build time
    // stamps.
    w.BytesPerSecond = wf.nAvgBytesPerSec;
    if (Failed(props->SetMediaType(type)) || Failed(w.writer->SetInputProps(i, props.Get())))
      RefusedInput(channels, bits, rate);
    return;
  }
  // Reached when no input is an audio input with a WAVEFORMATEX block.
  RefusedInput(channels, bits, rate);
}

// Steps shared by both profile builders: the stream named and added, the profile set, the
// input set up.
void UseStreamConfig(wma_writer& w, IWMProfileManager* manager, IWMStreamConfig* config, uint16_t channels,
                     uint16_t bits, uint32_t rate) {
  TComPtr<IWMProfile> profile;
  // Throws a plain runtime_error carrying the short text the header documents, not an
  // EAuException.
  if (manager == nullptr || Failed(manager->CreateEmptyProfile(WMT_VER_9_0, profile.Put())) || !profile)
    throw std::runtime_error("fff");
  config->SetStreamNumber(kAudioStreamNumber);
  config->SetStreamName(u"NAAudioStream");
  config->SetConnectionName(u"NAAudioConnection");
  if (Failed(profile->AddStream(config))) throw std::runtime_error("fff");
  if (Failed(w.writer->SetProfile(profile.Get()))) throw EAuException("The WMA writer refused the codec format");
  // Runs after SetProfile because it walks the inputs the writer reports once the profile is set.
  SetUpInput(w, channels, bits, rate);
}

// Drops every interface the record holds without closing a sink; used when opening fails partway.
void ReleaseAll(wma_writer& w) {
  w.writer.Reset();
  w.file_sink.Reset();
  w.network_sink.Reset();
  w.StatusCallback.Reset();
  w.ErrorCallback.Reset();
  w.buffer.Reset();
  w.Initialized = false;
}

}  // namespace

// ---- callbacks ----

HRESULT TWMCallbackBase::QueryInterface(const IID& riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IWMStatusCallback) {
    *ppvObject = static_cast<IWMStatusCallback*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

TComPtr<IWMStatusCallback> TWMStatusCallback::Create(pwma_writer Writer) {
  // Attach takes over the new object's initial reference, so the callback lives as long as the
  // returned pointer and the runtime's own references.
  return TComPtr<IWMStatusCallback>::Attach(new TWMStatusCallback(Writer));  // owned by the result
}

HRESULT TWMStatusCallback::OnStatus(WMT_STATUS Status, HRESULT, WMT_ATTR_DATATYPE, BYTE*, void*) {
  // Only the low 8 bits of the status are compared.
  switch (static_cast<uint32_t>(Status) & 0xFF) {
    case WMT_CLIENT_CONNECT:
      if (FWriter->OnConnected != nullptr) FWriter->OnConnected(FWriter->Owner);
      break;
    case WMT_CLIENT_DISCONNECT:
      if (FWriter->OnDisconnected != nullptr) FWriter->OnDisconnected(FWriter->Owner);
      break;
    default:
      break;
  }
  return S_OK;
}

TComPtr<IWMStatusCallback> TWMErrorCallback::Create(pwma_writer Writer) {
  return TComPtr<IWMStatusCallback>::Attach(new TWMErrorCallback(Writer));  // owned by the result
}

HRESULT TWMErrorCallback::OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*) {
  const uint32_t status = static_cast<uint32_t>(Status) & 0xFF;
  if (status == WMT_ERROR || status == WMT_NO_RIGHTS || status == WMT_RESTRICTED_LICENSE ||
      status == WMT_RECONNECT_START) {
    // Kept for the owner, which may raise the error before any call fails with it.
    FWriter->ErrorResult = hr;
    // The owner receives the status's low 7 bits as the reason.
    if (FWriter->OnError != nullptr) FWriter->OnError(FWriter->Owner, static_cast<uint32_t>(Status) & 127);
  }
  return S_OK;
}

// ---- opening ----

void wma_writer_open_file(wma_writer& w, const std::u16string& file_name, TComponent* owner,
                          TErrorNotifyProc on_error) {
  // Resetting the whole record discards any earlier state; the caller must keep the record in
  // place afterwards, since the callback keeps its address.
  w = wma_writer{};
  w.Owner = owner;
  w.OnError = on_error;
  LoadWMVCoreLibrary();
  const TWMVCoreEntryPoints& rt = WMVCore();
  // Without the runtime the record stays uninitialised and nothing is created, and the call raises
  // nothing.
  if (!WMVCoreLoaded() || rt.WMCreateWriterFileSink == nullptr || rt.WMCreateWriter == nullptr) return;
  if (Failed(rt.WMCreateWriterFileSink(w.file_sink.Put())) || !w.file_sink) return ReleaseAll(w);
  if (Failed(rt.WMCreateWriter(nullptr, w.writer.Put())) || !w.writer) return ReleaseAll(w);
  TComPtr<IWMWriterSink> sink;
  TComPtr<IWMWriterAdvanced> advanced;
  if (Succeeded(w.file_sink.As(IID_IWMWriterSink, sink)) && Succeeded(w.writer.As(IID_IWMWriterAdvanced, advanced)))
    advanced->AddSink(sink.Get());
  // The sink is opened only after it has been attached to the writer; a failed open releases
  // everything.
  if (Failed(w.file_sink->Open(file_name.c_str()))) return ReleaseAll(w);
  w.ErrorCallback = TWMErrorCallback::Create(&w);
  TComPtr<IWMRegisterCallback> reg;
  if (Succeeded(w.file_sink.As(IID_IWMRegisterCallback, reg))) reg->Advise(w.ErrorCallback.Get(), nullptr);
  w.Initialized = true;
}

// The error procedure parameter is unnamed and not stored, so OnError stays empty for a network
// writer.
void wma_writer_open_network(wma_writer& w, uint32_t port, uint32_t max_clients, TComponent* owner,
                             TNotifyProc on_connected, TNotifyProc on_disconnected, TErrorNotifyProc,
                             const std::u16string& listen_address) {
  w = wma_writer{};
  w.Owner = owner;
  w.OnConnected = on_connected;
  w.OnDisconnected = on_disconnected;
  LoadWMVCoreLibrary();
  const TWMVCoreEntryPoints& rt = WMVCore();
  if (!WMVCoreLoaded() || rt.WMCreateWriterNetworkSink == nullptr || rt.WMCreateWriter == nullptr) return;
  if (Failed(rt.WMCreateWriterNetworkSink(w.network_sink.Put())) || !w.network_sink) return ReleaseAll(w);
  if (Failed(rt.WMCreateWriter(nullptr, w.writer.Put())) || !w.writer) return ReleaseAll(w);
  w.network_sink->SetNetworkProtocol(WMT_PROTOCOL_HTTP);
  if (!listen_address.empty() && Failed(w.network_sink->SetListenAddress(listen_address.c_str()))) return ReleaseAll(w);
  DWORD p = port;
  // The port is passed by pointer as a DWORD; the value the runtime leaves there is not read back.
  if (Failed(w.network_sink->Open(&p))) return ReleaseAll(w);
  if (max_clients > 0) w.network_sink->SetMaximumClients(max_clients);
  TComPtr<IWMWriterSink> sink;
  TComPtr<IWMWriterAdvanced> advanced;
  if (Failed(w.network_sink.As(IID_IWMWriterSink, sink)) || Failed(w.writer.As(IID_IWMWriterAdvanced, advanced)) ||
      Failed(advanced->AddSink(sink.Get()))) {
    // The sink is already open here, so it is closed before the interfaces are released.
    w.network_sink->Close();
    return ReleaseAll(w);
  }
  w.StatusCallback = TWMStatusCallback::Create(&w);
  TComPtr<IWMRegisterCallback> reg;
  if (Succeeded(w.network_sink.As(IID_IWMRegisterCallback, reg))) reg->Advise(w.StatusCallback.Get(), nullptr);
  w.Initialized = true;
}

// ---- profiles ----

void wma_writer_set_codec_format(wma_writer& w, uint16_t channels, uint16_t bits_per_sample,
                                 uint32_t sample_rate, BOOL vbr, uint32_t codec_index,
                                 uint32_t format_index) {
  // Every early return below leaves the writer without a profile and raises nothing.
  if (!w.writer) return;
  TComPtr<IWMProfileManager> manager;
  TComPtr<IWMCodecInfo3> info = CodecInfo(&manager);
  if (!info) return;
  if (codec_index >= CodecCount(info.Get())) return;
  // The runtime lists VBR formats only after this setting is switched on for the codec, so it must
  // precede GetCodecFormat.
  if (vbr != 0 && Failed(EnableVBR(info.Get(), codec_index, vbr))) return;
  TComPtr<IWMStreamConfig> config;
  if (Failed(info->GetCodecFormat(WMMEDIATYPE_Audio, codec_index, format_index, config.Put())) || !config) return;
  UseStreamConfig(w, manager.Get(), config.Get(), channels, bits_per_sample, sample_rate);
}

void wma_writer_set_target(wma_writer& w, uint16_t channels, uint16_t bits_per_sample,
                           uint32_t sample_rate, bool lossless, bool vbr, uint32_t target) {
  // Without VBR a small target is read as kilobits, e.g. 128 becomes 128000 bits per second; with
  // VBR the target is compared against each format's VBR quality value.
  if (!vbr && target < 1000) target *= 1000;
  WAVEFORMATEX wanted{};
  wanted.wFormatTag = WAVE_FORMAT_PCM;
  wanted.nChannels = channels;
  wanted.nSamplesPerSec = sample_rate;
  wanted.wBitsPerSample = bits_per_sample;
  TComPtr<IWMStreamConfig> config;
  // The search runs before the writer check, so a request that no format matches throws even when
  // no writer is open.
  if (!wma_find_format(wanted, target, lossless, vbr, config)) {
    const TComPtr<IWMCodecInfo3> info = CodecInfo();
    throw std::runtime_error(WithCause("Failed to init codec", wma_format_refusal_in(info.Get(), wanted, lossless, vbr)));
  }
  if (!w.writer) return;
  TComPtr<IWMProfileManager> manager;
  CodecInfo(&manager);
  UseStreamConfig(w, manager.Get(), config.Get(), channels, bits_per_sample, sample_rate);
}

bool wma_find_format(const WAVEFORMATEX& wanted, uint32_t target, bool lossless, bool vbr,
                     TComPtr<IWMStreamConfig>& config) {
  TComPtr<IWMCodecInfo3> info = CodecInfo();
  if (!info) return false;
  return wma_find_format_in(info.Get(), wanted, target, lossless, vbr, config);
}

namespace {

// CBR: the runtime converts any sample size and resamples, so every format can serve. The
// source's own channel count (two at most) comes first, then its own rate or the nearest
// one, then the bitrate nearest the target; of equals, the first in the runtime's order.
bool FindCbrFormat(IWMCodecInfo3* info, const WAVEFORMATEX& wanted, uint32_t target, TComPtr<IWMStreamConfig>& config) {
  // A source with more than two channels is ranked against stereo; e.g. 6 channels count as 2.
  const int64_t channels = std::min<int64_t>(wanted.nChannels, 2);
  struct TRank {
    int64_t Channels, Rate, Bitrate;
    bool operator<(const TRank& o) const {
      // Tuple comparison makes channel distance decide first, then rate distance, then bitrate
      // distance; equal ranks never replace an earlier best.
      return std::tie(Channels, Rate, Bitrate) < std::tie(o.Channels, o.Rate, o.Bitrate);
    }
  };
  TComPtr<IWMStreamConfig> best;
  TRank bestRank{};
  const DWORD codecs = CodecCount(info);
  for (DWORD c = 0; c < codecs; ++c) {
    DWORD formats = 0;
    if (Failed(info->GetCodecFormatCount(WMMEDIATYPE_Audio, c, &formats)) || formats == 0) continue;
    for (DWORD f = 0; f < formats; ++f) {
      TComPtr<IWMStreamConfig> format;
      // A failed fetch ends this codec's list rather than skipping a single index.
      if (Failed(info->GetCodecFormat(WMMEDIATYPE_Audio, c, f, format.Put())) || !format) break;
      TComPtr<IWMMediaProps> props;
      GUID major{}, subtype{}, formatType{};
      WAVEFORMATEX wf{};
      DWORD bitrate = 0;
      if (Failed(format.As(IID_IWMMediaProps, props)) || !ReadMediaType(props.Get(), major, subtype, formatType, wf) ||
          Failed(format->GetBitrate(&bitrate)) || wf.nChannels == 0 || wf.nSamplesPerSec == 0)
        continue;
      // Worked example for 2 channels, 44100 Hz, target 128000: a 2-channel 48000 Hz 128000 format
      // ranks (0, 3900, 0) and a 2-channel 44100 Hz 96000 format ranks (0, 0, 32000), so the
      // second wins on rate.
      const TRank rank{std::llabs(int64_t{wf.nChannels} - channels),
                       std::llabs(int64_t{wf.nSamplesPerSec} - int64_t{wanted.nSamplesPerSec}),
                       std::llabs(int64_t{bitrate} - int64_t{target})};
      if (!best || rank < bestRank) {
        best = format;
        bestRank = rank;
      }
    }
  }
  if (!best) return false;
  config = best;
  return true;
}

}  // namespace

bool wma_find_format_in(IWMCodecInfo3* info, const WAVEFORMATEX& wanted, uint32_t target, bool lossless,
                        bool vbr, TComPtr<IWMStreamConfig>& config) {
  if (!lossless && !vbr) return FindCbrFormat(info, wanted, target, config);
  TComPtr<IWMStreamConfig> candidate;
  int64_t bestQuality = 0, bestRate = 0;
  const DWORD codecs = CodecCount(info);
  for (DWORD c = 0; c < codecs; ++c) {
    // Both lossless and VBR searches look only among the formats a codec lists with VBR
    // enumeration on, and codecs that refuse the setting are skipped.
    if (Failed(EnableVBR(info, c, -1))) continue;
    DWORD formats = 0;
    if (Failed(info->GetCodecFormatCount(WMMEDIATYPE_Audio, c, &formats)) || formats == 0) continue;
    for (DWORD f = 0; f < formats; ++f) {
      TComPtr<IWMStreamConfig> format;
      if (Failed(info->GetCodecFormat(WMMEDIATYPE_Audio, c, f, format.Put())) || !format) break;
      TComPtr<IWMMediaProps> props;
      GUID major{}, subtype{}, formatType{};
      WAVEFORMATEX wf{};
      if (Failed(format.As(IID_IWMMediaProps, props)) || !ReadMediaType(props.Get(), major, subtype, formatType, wf))
        continue;
      bool match = false;
      if (lossless) {
        match = subtype == WMMEDIASUBTYPE_WMAudio_Lossless;
      } else {
        int32_t quality = 0;
        WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
        DWORD size = sizeof(quality);
        if (Succeeded(info->GetCodecFormatProp(WMMEDIATYPE_Audio, c, f, g_wszVBRQuality, &type,
                                               reinterpret_cast<BYTE*>(&quality), &size))) {
          // A format matches only if its quality is strictly nearer the target than the nearest so
          // far, which starts at 0; e.g. target 90 with qualities 50, 75, 98 gives distances 40,
          // 15, 8 against the previous 90, 40, 15, so all three match in turn.
          match = Distance(target, quality) < Distance(target, bestQuality);
          if (match) bestQuality = quality;
        }
      }
      if (!match) continue;
      // The first match serves when none has the source's channels; the runtime converts
      // the sample size.
      if (!candidate) candidate = format;
      // bestRate starts at 0, so the first same-channel match qualifies whenever its rate is
      // within the wanted rate of it; e.g. wanting 44100, a 48000 Hz format (distance 3900 <=
      // 44100) is taken, then a later 44100 Hz one (0 <= 3900) replaces it.
      if (wf.nChannels == wanted.nChannels &&
          Distance(wf.nSamplesPerSec, wanted.nSamplesPerSec) <= Distance(bestRate, wanted.nSamplesPerSec)) {
        candidate = format;
        bestRate = wf.nSamplesPerSec;
      }
    }
  }
  if (!candidate) return false;
  config = candidate;
  return true;
}

std::string wma_format_refusal_in(IWMCodecInfo3* info, const WAVEFORMATEX& wanted, bool lossless, bool vbr) {
  const DWORD codecs = info != nullptr ? CodecCount(info) : 0;
  // No codec information or no audio codec at all yields the no-encoder text.
  if (codecs == 0) return "the WMA encoder is not available in this FFmpeg";
  if (lossless || vbr) {
    bool variable = false;
    // Stops at the first codec that accepts VBR enumeration; the setting stays on for that codec
    // in this codec information.
    for (DWORD c = 0; c < codecs && !variable; ++c) variable = Succeeded(EnableVBR(info, c, -1));
    const char* mode = lossless ? "lossless" : "variable-bitrate";
    if (!variable) return std::string("no ") + mode + " WMA: the WMA encoder offers constant bitrates only";
    return std::string("no ") + mode + " WMA format is offered";
  }
  return "no WMA format takes " + std::to_string(wanted.nChannels) + "-channel " + std::to_string(wanted.nSamplesPerSec) +
         " Hz input";
}

// ---- attributes, writing, closing ----

void wma_writer_set_attribute(wma_writer& w, const char16_t* name, const std::u16string& value) {
  if (!w.writer) return;
  TComPtr<IWMHeaderInfo> header;
  if (Failed(w.writer.As(IID_IWMHeaderInfo, header))) return;
  // Lengths are 16-bit: a longer text is cut at a whole character.
  size_t units = std::min<size_t>(value.size(), 32767);
  // If the cut leaves a high surrogate as the last unit, it is dropped so no half pair is written;
  // 32767 units keep the byte count, 65534, within a WORD.
  if (units < value.size() && units > 0 && value[units - 1] >= 0xD800 && value[units - 1] <= 0xDBFF) --units;
  // Stream number 0 makes this a file-level attribute rather than one of the audio stream's.
  header->SetAttribute(0, name, WMT_TYPE_STRING, reinterpret_cast<const BYTE*>(value.data()),
                       static_cast<WORD>(units * 2));
}

void wma_writer_begin(wma_writer& w) {
  const HRESULT hr = w.writer ? w.writer->BeginWriting() : E_POINTER;
  if (Failed(hr)) {
    // The reason when the runtime knows it (a full disk, the encoder's refusal); the guess
    // only without one.
    const std::string cause = w.writer ? wma_writer_failure_cause(w, hr) : std::string();
    if (!cause.empty()) throw EAuException("Filed to set data writer: " + cause);
    throw EAuException("Filed to set data writer, possible reason: required WMA codec not installed.");
  }
  // Time stamps restart at zero for each run of writing.
  w.TotalTime = 0;
}

void wma_writer_write(wma_writer& w, const void* data, uint32_t bytes) {
  if (!w.writer) throw EAuException("Failed to write data: " + std::string("80004003"));
  HRESULT hr = w.writer->AllocateSample(bytes, w.buffer.Put());
  if (Succeeded(hr) && w.buffer) {
    BYTE* target = nullptr;
    hr = w.buffer->GetBuffer(&target);
    if (Succeeded(hr) && bytes > 0) std::memcpy(target, data, bytes);
    if (Succeeded(hr)) hr = w.buffer->SetLength(bytes);
  }
  if (Succeeded(hr) && w.buffer) {
    if (w.BytesPerSecond > 0)
      w.TotalTime += RoundHalfEven(static_cast<double>(bytes) / w.BytesPerSecond / 0.0000001);
    hr = w.writer->WriteSample(w.input, static_cast<QWORD>(w.TotalTime), 0, w.buffer.Get());
  } else if (Succeeded(hr)) {
    // A successful allocation that still handed back no buffer counts as a null-pointer failure.
    hr = E_POINTER;
  }
  // The sample is released after every attempt, failed or not, so no buffer is carried into the
  // next call.
  w.buffer.Reset();
  if (Failed(hr)) {
    char code[16];
    // The result is shown as eight upper-case hex digits of its unsigned value.
    std::snprintf(code, sizeof code, "%08X", static_cast<uint32_t>(hr));
    throw EAuException(WithCause(std::string("Failed to write data: ") + code, wma_writer_failure_cause(w, hr)));
  }
}

std::string wma_writer_failure_cause(wma_writer& w, HRESULT hr) {
  if (std::string cause = wma_result_cause(hr); !cause.empty()) return cause;
  TComPtr<IWMVWriterFailure> failure;
  if (!w.writer || Failed(w.writer.As(IID_IWMVWriterFailure, failure))) return "";
  DWORD length = 0;
  // A length of 1 or less leaves no room for text beyond the terminator, so there is no reason to
  // give.
  if (Failed(failure->GetFailureText(nullptr, &length)) || length <= 1) return "";
  std::string text(length, '\0');
  if (Failed(failure->GetFailureText(text.data(), &length))) return "";
  // The text is cut at its first terminating zero.
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

std::string wma_result_cause(HRESULT hr) {
  // The runtime reports the system's errors as errno values in the Windows error facility;
  // its two named results there are the Windows codes, not errno values.
  if (hr == E_OUTOFMEMORY) return ErrnoText(ENOMEM);
  if (hr == E_INVALIDARG) return ErrnoText(EINVAL);
  const auto code = static_cast<uint32_t>(hr);
  // Only results in the 0x8007 facility with a nonzero low word map to an errno; e.g. 0x80070005
  // gives ErrnoText(5), while 0x80070000 gives "".
  if ((code & 0xFFFF0000u) == 0x80070000u && (code & 0xFFFFu) != 0) return ErrnoText(static_cast<int>(code & 0xFFFFu));
  return "";
}

bool wma_writer_close_file(wma_writer& w) {
  w.EndResult = w.writer ? w.writer->EndWriting() : S_OK;
  const bool ok = Succeeded(w.EndResult);
  // The reason is read while the writer is still held, because the lookup queries it; releasing
  // first would lose the writer's own text.
  w.EndCause = ok ? std::string() : wma_writer_failure_cause(w, w.EndResult);
  w.file_sink.Reset();
  w.writer.Reset();
  w.ErrorCallback.Reset();
  w.buffer.Reset();
  w.Initialized = false;
  return ok;
}

bool wma_writer_close_network(wma_writer& w) {
  w.EndResult = w.writer ? w.writer->EndWriting() : S_OK;
  const bool ok = Succeeded(w.EndResult);
  w.EndCause = ok ? std::string() : wma_writer_failure_cause(w, w.EndResult);
  if (w.network_sink) {
    // The sink is closed before it is detached, and detaching needs the writer, so it happens only
    // while one is held.
    w.network_sink->Close();
    TComPtr<IWMWriterSink> sink;
    TComPtr<IWMWriterAdvanced> advanced;
    if (w.writer && Succeeded(w.network_sink.As(IID_IWMWriterSink, sink)) &&
        Succeeded(w.writer.As(IID_IWMWriterAdvanced, advanced)))
      advanced->RemoveSink(sink.Get());
  }
  w.network_sink.Reset();
  w.writer.Reset();
  w.StatusCallback.Reset();
  w.ErrorCallback.Reset();
  w.buffer.Reset();
  w.Initialized = false;
  return ok;
}

// ---- network queries ----

void wma_writer_set_live_source(wma_writer& w, bool live) {
  TComPtr<IWMWriterAdvanced> advanced;
  // -1 is TRUE as a BOOL; a missing writer or interface does nothing.
  if (w.writer && Succeeded(w.writer.As(IID_IWMWriterAdvanced, advanced))) advanced->SetLiveSource(live ? -1 : 0);
}

void wma_writer_disconnect(wma_writer& w) {
  if (w.network_sink) w.network_sink->Disconnect();
}

bool wma_writer_listen_address(wma_writer& w, std::u16string& address, uint32_t& port) {
  // Unlike the client queries, this one also needs an open record.
  if (!w.Initialized || !w.network_sink) return false;
  DWORD length = 0, p = 0;
  if (Failed(w.network_sink->GetListenAddress(nullptr, &length, &p)) || length == 0) return false;
  // The first call reports the length in characters, terminator included; the second fills the
  // string, which is then cut at the terminator.
  address.assign(length, u'\0');
  if (Failed(w.network_sink->GetListenAddress(address.data(), &length, &p))) return false;
  address.resize(std::char_traits<char16_t>::length(address.c_str()));
  port = p;
  return true;
}

std::u16string wma_writer_client_address(wma_writer& w, uint32_t index) {
  if (!w.network_sink) return {};
  TComPtr<IWMClientConnections2> connections;
  if (Failed(w.network_sink.As(IID_IWMClientConnections2, connections))) return {};
  DWORD length = 0;
  // Uses the second connections interface; without it, or for an index with no client, the result
  // is "".
  if (Failed(connections->GetClientInfo(index, nullptr, &length, nullptr, nullptr)) || length == 0) return {};
  std::u16string address(length, u'\0');
  if (Failed(connections->GetClientInfo(index, address.data(), &length, nullptr, nullptr))) return {};
  address.resize(std::char_traits<char16_t>::length(address.c_str()));
  return address;
}

std::u16string wma_writer_host_url(wma_writer& w) {
  // Needs an open record as well as a network sink.
  if (!w.Initialized || !w.network_sink) return {};
  DWORD length = 0;
  if (Failed(w.network_sink->GetHostURL(nullptr, &length)) || length == 0) return {};
  std::u16string url(length, u'\0');
  if (Failed(w.network_sink->GetHostURL(url.data(), &length))) return {};
  url.resize(std::char_traits<char16_t>::length(url.c_str()));
  return url;
}

uint32_t wma_writer_client_count(wma_writer& w) {
  if (!w.network_sink) return 0;
  TComPtr<IWMClientConnections> connections;
  DWORD count = 0;
  // Any failure reads as 0, the same as no clients.
  if (Failed(w.network_sink.As(IID_IWMClientConnections, connections)) || Failed(connections->GetClientCount(&count)))
    return 0;
  return count;
}

bool wma_writer_client_info(wma_writer& w, uint32_t index, uint32_t& address, uint32_t& port) {
  if (!w.network_sink) return false;
  TComPtr<IWMClientConnections2> connections;
  WM_CLIENT_PROPERTIES props{};
  if (Failed(w.network_sink.As(IID_IWMClientConnections2, connections)) ||
      Failed(connections->GetClientProperties(index, &props)))
    return false;
  // The address is handed on as the runtime's raw 32-bit value, without conversion.
  address = props.dwIPAddress;
  port = props.dwPort;
  return true;
}

// ---- codec lists ----

void wma_list_codecs(std::vector<std::u16string>& list) {
  TComPtr<IWMCodecInfo3> info = CodecInfo();
  if (!info) return;
  const DWORD count = CodecCount(info.Get());
  // Names are appended to whatever the list already holds; a codec whose name cannot be read is
  // skipped, so a list position can differ from the codec index.
  for (DWORD c = 0; c < count; ++c) {
    DWORD length = 0;
    if (Failed(info->GetCodecName(WMMEDIATYPE_Audio, c, nullptr, &length)) || length == 0) continue;
    std::u16string name(length, u'\0');
    if (Failed(info->GetCodecName(WMMEDIATYPE_Audio, c, name.data(), &length))) continue;
    name.resize(std::char_traits<char16_t>::length(name.c_str()));
    list.push_back(name);
  }
}

void wma_list_formats(uint32_t codec_index, BOOL vbr, std::vector<std::u16string>& list) {
  TComPtr<IWMCodecInfo3> info = CodecInfo();
  if (!info || codec_index >= CodecCount(info.Get())) return;
  // Any nonzero vbr switches VBR enumeration on so that the listed formats are the VBR ones,
  // matching what wma_writer_set_codec_format will fetch.
  if (vbr != 0 && Failed(EnableVBR(info.Get(), codec_index, -1))) return;
  DWORD formats = 0;
  if (Failed(info->GetCodecFormatCount(WMMEDIATYPE_Audio, codec_index, &formats))) return;
  // As with codec names, a format whose description cannot be read is skipped, so list positions
  // can differ from format indexes.
  for (DWORD f = 0; f < formats; ++f) {
    DWORD length = 0;
    if (Failed(info->GetCodecFormatDesc(WMMEDIATYPE_Audio, codec_index, f, nullptr, nullptr, &length)) || length == 0)
      continue;
    std::u16string desc(length, u'\0');
    if (Failed(info->GetCodecFormatDesc(WMMEDIATYPE_Audio, codec_index, f, nullptr, desc.data(), &length))) continue;
    desc.resize(std::char_traits<char16_t>::length(desc.c_str()));
    list.push_back(desc);
  }
}

}  // namespace zelvo
