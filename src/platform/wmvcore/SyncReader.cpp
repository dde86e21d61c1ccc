/*
 * Reads ASF or MPEG audio from a caller's IStream with FFmpeg and hands out decoded PCM through
 * the synchronous reader and header-info interfaces. OpenStream builds the demuxer on a TStreamIO
 * and gives every container stream an output with the same index, so the stream number is the
 * output index plus one. Only audio streams whose decoder opens get a decoder; the other outputs
 * are described but never read. Output formats are chosen per output, and then GetNextSample pulls
 * one decoded block at a time from the chosen decoder. The methods that touch the open stream take
 * one lock, and a reader holds at most one open stream.
 */
#include "SyncReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "SampleBuffer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace zelvo::wmv {

namespace {

// The containers the runtime reads: ASF (WMA) and MPEG audio.
constexpr const char* kFormats = "asf,mp3";
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int kMaxPcmChannels = 8;
constexpr int kMinPcmRate = 1000;
constexpr int kMaxPcmRate = 384000;

// Copies a value using the size-query convention. A null value pointer reports the size, a short
// buffer reports it with ASF_E_BUFFERTOOSMALL, and otherwise the bytes are copied and the size is
// set.
HRESULT ReturnValue(const std::vector<uint8_t>& value, WMT_ATTR_DATATYPE type,
                    WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) {
  if (pcbLength == nullptr) return E_POINTER;
  const WORD needed = static_cast<WORD>(value.size());
  if (pType != nullptr) *pType = type;
  if (pValue == nullptr) {
    *pcbLength = needed;
    return S_OK;
  }
  if (*pcbLength < needed) {
    *pcbLength = needed;
    return ASF_E_BUFFERTOOSMALL;
  }
  std::memcpy(pValue, value.data(), needed);
  *pcbLength = needed;
  return S_OK;
}

}  // namespace

TComPtr<IWMSyncReader> TSyncReader::Create() {
  return TComPtr<IWMSyncReader>::Attach(new TSyncReader());  // owned by the result
}

// Here CloseLocked runs without the lock, freeing the decoders, the demuxer and the stream
// adapter.
TSyncReader::~TSyncReader() { CloseLocked(); }

HRESULT TSyncReader::QueryInterface(const IID& riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IWMSyncReader) {
    *ppvObject = static_cast<IWMSyncReader*>(this);
  } else if (riid == IID_IWMHeaderInfo) {
    *ppvObject = static_cast<IWMHeaderInfo*>(this);
  } else {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT TSyncReader::Open(LPCWSTR) {
  // Files are opened by the caller and handed over as streams.
  return E_NOTIMPL;
}

HRESULT TSyncReader::OpenStream(IStream* pStream) {
  if (pStream == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  // A second open on a reader that is already open is refused; Close must come first.
  if (FFormat != nullptr) return NS_E_INVALID_REQUEST;
  FIO = std::make_unique<TStreamIO>(pStream);
  // A null context means the adapter's allocation failed.
  if (FIO->Context() == nullptr) {
    FIO.reset();
    return E_OUTOFMEMORY;
  }
  FFormat = avformat_alloc_context();
  if (FFormat == nullptr) {
    FIO.reset();
    return E_OUTOFMEMORY;
  }
  FFormat->pb = FIO->Context();
  // Marks the I/O context as the caller's, so closing the demuxer leaves it for FIO to free.
  FFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  // Only the whitelisted demuxers may probe the stream.
  av_dict_set(&options, "format_whitelist", kFormats, 0);
  int rc = avformat_open_input(&FFormat, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {  // avformat_open_input frees the context on failure
    FFormat = nullptr;
    FIO.reset();
    return NS_E_INVALID_INPUT_FORMAT;
  }
  // A container with no streams is treated as unreadable, like one whose stream info cannot be
  // found.
  if (avformat_find_stream_info(FFormat, nullptr) < 0 || FFormat->nb_streams == 0) {
    CloseLocked();
    return NS_E_INVALID_INPUT_FORMAT;
  }
  int firstAudio = -1;
  FOutputs.resize(FFormat->nb_streams);
  for (unsigned i = 0; i < FFormat->nb_streams; ++i) {
    TOutput& out = FOutputs[i];
    out.StreamIndex = static_cast<int>(i);
    AVStream* st = FFormat->streams[i];
    // Attached pictures and other streams are not read.
    st->discard = AVDISCARD_ALL;
    if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    auto decoder = std::make_unique<TAudioDecoder>(FFormat, static_cast<int>(i));
    // An audio stream whose decoder does not open stays discarded and becomes an output with no
    // decoder, like a non-audio stream.
    if (!decoder->Open()) continue;
    out.Decoder = std::move(decoder);
    st->discard = AVDISCARD_DEFAULT;
    if (firstAudio < 0) firstAudio = static_cast<int>(i);
  }
  // Attributes are gathered once, at open, using the first decodable audio stream, or -1 when
  // there is none.
  FAttributes = CollectAttributes(FFormat, firstAudio, *FIO);
  return S_OK;
}

void TSyncReader::CloseLocked() {
  FOutputs.clear();  // decoders go before the demuxer they read from
  FAttributes.clear();
  if (FFormat != nullptr) avformat_close_input(&FFormat);
  // The I/O adapter is freed last, because the demuxer's context pointed at its AVIOContext.
  FIO.reset();
}

HRESULT TSyncReader::Close() {
  std::lock_guard lock(FLock);
  if (FFormat == nullptr) return NS_E_INVALID_REQUEST;
  CloseLocked();
  return S_OK;
}

// The gate for every audio-only method. It returns null when nothing is open, when the index is
// out of range, or when the output has no decoder.
TSyncReader::TOutput* TSyncReader::AudioOutput(DWORD Output) {
  if (FFormat == nullptr || Output >= FOutputs.size() || !FOutputs[Output].Decoder) return nullptr;
  return &FOutputs[Output];
}

// Always offers up to two channels at 16 bits. With discrete output on, it also offers the native
// channel count capped at eight, a smaller speaker count, and the native bit depth. Every pairing
// of the two lists is offered at the native rate. For example, a 6-channel 24-bit source with
// discrete on and 4 speakers gives (2,16), (2,24), (4,16), (4,24), (6,16) and (6,24).
std::vector<TPcmFormat> TSyncReader::OfferedFormats(const TOutput& Output) const {
  const TAudioDecoder& d = *Output.Decoder;
  const int C = d.NativeChannels();
  // Only rates a PCM output format here can carry.
  if (d.NativeRate() < kMinPcmRate || d.NativeRate() > kMaxPcmRate) return {};
  // A mono source offers 1 channel, not 2.
  std::vector<int> channels{std::min(C, 2)};
  std::vector<int> bits{16};
  if (Output.Discrete) {
    // Up to the eight channels a PCM format here describes; more are folded down to them.
    channels.push_back(std::min(C, kMaxPcmChannels));
    // A speaker set-up smaller than the source folds the channels down to it.
    const int speakers = static_cast<int>(Output.SpeakerConfig);
    if (speakers > 2 && speakers < std::min(C, kMaxPcmChannels)) channels.push_back(speakers);
    bits.push_back(d.NativeBits());
  }
  // Sorting and removing duplicates keeps the order stable for enumeration by index; a stereo
  // source's channel list {2, 2} becomes {2}.
  std::sort(channels.begin(), channels.end());
  channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
  std::sort(bits.begin(), bits.end());
  bits.erase(std::unique(bits.begin(), bits.end()), bits.end());
  std::vector<TPcmFormat> formats;
  for (int c : channels)
    for (int b : bits) formats.push_back({c, d.NativeRate(), b});
  return formats;
}

HRESULT TSyncReader::GetOutputCount(DWORD* pcOutputs) {
  if (pcOutputs == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  if (FFormat == nullptr) return NS_E_INVALID_REQUEST;
  *pcOutputs = static_cast<DWORD>(FOutputs.size());
  return S_OK;
}

HRESULT TSyncReader::GetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps** ppOutput) {
  if (ppOutput == nullptr) return E_POINTER;
  *ppOutput = nullptr;
  std::lock_guard lock(FLock);
  // Every open output gets properties: an audio output gets its current PCM output format, and any
  // other gets a video or unknown major type.
  if (FFormat == nullptr || dwOutputNum >= FOutputs.size()) return E_INVALIDARG;
  TComPtr<IWMOutputMediaProps> props;
  if (const TOutput* out = AudioOutput(dwOutputNum)) {
    props = TOutputMediaProps::CreatePcm(out->Decoder->Output());
  } else {
    const AVMediaType type = FFormat->streams[dwOutputNum]->codecpar->codec_type;
    props = TOutputMediaProps::CreateOther(type == AVMEDIA_TYPE_VIDEO ? WMMEDIATYPE_Video
                                                                       : WMMEDIATYPE_Unknown);
  }
  props->AddRef();
  *ppOutput = props.Get();
  return S_OK;
}

HRESULT TSyncReader::SetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps* pOutput) {
  if (pOutput == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  TOutput* out = AudioOutput(dwOutputNum);
  if (out == nullptr) return E_INVALIDARG;
  // Any format within these bounds goes to the decoder as given, whether or not it is one of the
  // offered formats.
  const std::optional<TPcmFormat> pcm = PcmFormatOf(pOutput);
  if (!pcm) return NS_E_INVALID_OUTPUT_FORMAT;
  const bool bitsOk = pcm->Bits == 8 || pcm->Bits == 16 || pcm->Bits == 24 || pcm->Bits == 32;
  if (!bitsOk || pcm->Channels < 1 || pcm->Channels > kMaxPcmChannels || pcm->SampleRate < kMinPcmRate ||
      pcm->SampleRate > kMaxPcmRate)
    return NS_E_INVALID_OUTPUT_FORMAT;
  out->Decoder->SetOutput(*pcm);
  return S_OK;
}

HRESULT TSyncReader::GetOutputFormatCount(DWORD dwOutputNum, DWORD* pcFormats) {
  if (pcFormats == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  if (FFormat == nullptr || dwOutputNum >= FOutputs.size()) return E_INVALIDARG;
  const TOutput* out = AudioOutput(dwOutputNum);
  *pcFormats = out != nullptr ? static_cast<DWORD>(OfferedFormats(*out).size()) : 0;
  return S_OK;
}

HRESULT TSyncReader::GetOutputFormat(DWORD dwOutputNum, DWORD dwFormatNum,
                                     IWMOutputMediaProps** ppProps) {
  if (ppProps == nullptr) return E_POINTER;
  *ppProps = nullptr;
  std::lock_guard lock(FLock);
  const TOutput* out = AudioOutput(dwOutputNum);
  if (out == nullptr) return E_INVALIDARG;
  const std::vector<TPcmFormat> formats = OfferedFormats(*out);
  if (dwFormatNum >= formats.size()) return E_INVALIDARG;
  TComPtr<IWMOutputMediaProps> props = TOutputMediaProps::CreatePcm(formats[dwFormatNum]);
  props->AddRef();
  *ppProps = props.Get();
  return S_OK;
}

HRESULT TSyncReader::SetOutputSetting(DWORD dwOutputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type,
                                      const BYTE* pValue, WORD cbLength) {
  if (pszName == nullptr || pValue == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  TOutput* out = AudioOutput(dwOutputNum);
  if (out == nullptr) return E_INVALIDARG;
  const std::u16string_view name(pszName);
  DWORD value = 0;
  // Both settings are read from the first four bytes, whichever of the two types is given. Longer
  // values are accepted, and their extra bytes are ignored.
  if ((Type != WMT_TYPE_BOOL && Type != WMT_TYPE_DWORD) || cbLength < 4) return E_INVALIDARG;
  std::memcpy(&value, pValue, 4);
  if (name == g_wszEnableDiscreteOutput) {
    out->Discrete = value != 0;
  } else if (name == g_wszSpeakerConfig) {
    out->SpeakerConfig = value;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT TSyncReader::GetOutputSetting(DWORD dwOutputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType,
                                      BYTE* pValue, WORD* pcbLength) {
  if (pszName == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  const TOutput* out = AudioOutput(dwOutputNum);
  if (out == nullptr) return E_INVALIDARG;
  const std::u16string_view name(pszName);
  std::vector<uint8_t> value(4);
  WMT_ATTR_DATATYPE type;
  if (name == g_wszEnableDiscreteOutput) {
    // True is stored as -1, with all bits set.
    const BOOL v = out->Discrete ? -1 : 0;
    std::memcpy(value.data(), &v, 4);
    type = WMT_TYPE_BOOL;
  } else if (name == g_wszSpeakerConfig) {
    std::memcpy(value.data(), &out->SpeakerConfig, 4);
    type = WMT_TYPE_DWORD;
  } else {
    return E_INVALIDARG;
  }
  return ReturnValue(value, type, pType, pValue, pcbLength);
}

HRESULT TSyncReader::GetOutputNumberForStream(WORD wStreamNum, DWORD* pdwOutputNum) {
  if (pdwOutputNum == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  // Stream numbers are output indices plus one, so stream 1 maps to output 0. Stream 0 and numbers
  // past the last output are invalid.
  if (FFormat == nullptr || wStreamNum == 0 || wStreamNum > FOutputs.size()) return NS_E_INVALID_STREAM;
  *pdwOutputNum = wStreamNum - 1u;
  return S_OK;
}

HRESULT TSyncReader::GetStreamNumberForOutput(DWORD dwOutputNum, WORD* pwStreamNum) {
  if (pwStreamNum == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  if (FFormat == nullptr || dwOutputNum >= FOutputs.size()) return E_INVALIDARG;
  *pwStreamNum = static_cast<WORD>(dwOutputNum + 1);  // stream numbers start at 1
  return S_OK;
}

HRESULT TSyncReader::SetReadStreamSamples(WORD wStreamNum, BOOL fCompressed) {
  std::lock_guard lock(FLock);
  // Any in-range stream accepts uncompressed reading, including streams that are not audio.
  if (FFormat == nullptr || wStreamNum == 0 || wStreamNum > FOutputs.size()) return NS_E_INVALID_STREAM;
  // Only uncompressed samples are handed out; protected content does not exist here.
  return fCompressed ? NS_E_INVALID_REQUEST : S_OK;
}

HRESULT TSyncReader::GetReadStreamSamples(WORD wStreamNum, BOOL* pfCompressed) {
  if (pfCompressed == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  if (FFormat == nullptr || wStreamNum == 0 || wStreamNum > FOutputs.size()) return NS_E_INVALID_STREAM;
  *pfCompressed = 0;
  return S_OK;
}

HRESULT TSyncReader::GetMaxOutputSampleSize(DWORD dwOutput, DWORD* pcbMax) {
  if (pcbMax == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  const TOutput* out = AudioOutput(dwOutput);
  if (out == nullptr) return E_INVALIDARG;
  // For example, stereo 16-bit output gives 16384 × 2 × 2 = 65536 bytes.
  const TPcmFormat& f = out->Decoder->Output();
  // A decoded frame is at most a few thousand samples; leave room for resampling.
  *pcbMax = static_cast<DWORD>(16384 * f.Channels * (f.Bits / 8));
  return S_OK;
}

HRESULT TSyncReader::SetRange(QWORD cnsStartTime, LONGLONG) {
  std::lock_guard lock(FLock);
  if (FFormat == nullptr) return NS_E_INVALID_REQUEST;
  // Seeks every decoded output to the start time; the end time is ignored.
  for (TOutput& out : FOutputs)
    if (out.Decoder) out.Decoder->Seek(cnsStartTime);
  return S_OK;
}

HRESULT TSyncReader::GetNextSample(WORD wStreamNum, INSSBuffer** ppSample, QWORD* pcnsSampleTime,
                                   QWORD* pcnsDuration, DWORD* pdwFlags, DWORD* pdwOutputNum,
                                   WORD* pwStreamNum) {
  if (ppSample == nullptr) return E_POINTER;
  *ppSample = nullptr;
  std::lock_guard lock(FLock);
  if (FFormat == nullptr) return NS_E_INVALID_REQUEST;
  TOutput* out = nullptr;
  // Stream 0 means any stream: the output with the lowest index that has a decoder is read.
  if (wStreamNum == 0) {
    for (DWORD i = 0; i < FOutputs.size() && out == nullptr; ++i) out = AudioOutput(i);
  } else {
    out = AudioOutput(wStreamNum - 1u);
  }
  if (out == nullptr) return NS_E_INVALID_STREAM;
  std::vector<uint8_t> data;
  QWORD time = 0;
  // A decoder failure is returned as it is, with no sample.
  const HRESULT hr = out->Decoder->Next(data, time);
  if (Failed(hr)) return hr;
  const TPcmFormat& f = out->Decoder->Output();
  // Frames are the byte count divided by one frame's size. For example, 4096 bytes of stereo
  // 16-bit are 1024 frames, which av_rescale turns into 232200 ticks of 100 ns at 44100 Hz,
  // rounded to the nearest tick.
  const int64_t frames = static_cast<int64_t>(data.size()) / (f.Channels * (f.Bits / 8));
  if (pcnsSampleTime != nullptr) *pcnsSampleTime = time;
  if (pcnsDuration != nullptr)
    *pcnsDuration = static_cast<QWORD>(av_rescale(frames, kTicksPerSecond, f.SampleRate));
  if (pdwFlags != nullptr) *pdwFlags = 1;  // every PCM block is a clean point
  // The output number is the stream index, matching the numbering in GetOutputNumberForStream.
  if (pdwOutputNum != nullptr) *pdwOutputNum = static_cast<DWORD>(out->StreamIndex);
  if (pwStreamNum != nullptr) *pwStreamNum = static_cast<WORD>(out->StreamIndex + 1);
  TComPtr<TSampleBuffer> buffer = TSampleBuffer::Create(std::move(data));
  buffer->AddRef();
  *ppSample = buffer.Get();
  return S_OK;
}

// The stream number is ignored, because all attributes are file-level.
HRESULT TSyncReader::GetAttributeCount(WORD, WORD* pcAttributes) {
  if (pcAttributes == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  *pcAttributes = static_cast<WORD>(FAttributes.size());
  return S_OK;
}

HRESULT TSyncReader::GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, LPWSTR pwszName,
                                         WORD* pcchNameLen, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                         WORD* pcbLength) {
  if (pcchNameLen == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  if (wIndex >= FAttributes.size()) return E_INVALIDARG;
  const TAttribute& a = FAttributes[wIndex];
  if (pwStreamNum != nullptr) *pwStreamNum = 0;
  // The name length counts the terminator, and the name is copied with it.
  const WORD nameLen = static_cast<WORD>(a.Name.size() + 1);
  // A null name buffer asks only for the name length. A short name buffer fails before the value
  // is touched.
  if (pwszName != nullptr) {
    if (*pcchNameLen < nameLen) {
      *pcchNameLen = nameLen;
      return ASF_E_BUFFERTOOSMALL;
    }
    std::memcpy(pwszName, a.Name.c_str(), nameLen * sizeof(char16_t));
  }
  *pcchNameLen = nameLen;
  return ReturnValue(a.Value, a.Type, pType, pValue, pcbLength);
}

HRESULT TSyncReader::GetAttributeByName(WORD* pwStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType,
                                        BYTE* pValue, WORD* pcbLength) {
  if (pszName == nullptr || pcbLength == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  const std::u16string_view name(pszName);
  for (const TAttribute& a : FAttributes) {
    if (a.Name != name) continue;
    if (pwStreamNum != nullptr) *pwStreamNum = 0;  // all attributes are file-level
    return ReturnValue(a.Value, a.Type, pType, pValue, pcbLength);
  }
  return ASF_E_NOTFOUND;
}

HRESULT TSyncReader::SetAttribute(WORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, WORD) {
  return NS_E_INVALID_REQUEST;  // a reader's header is read-only
}

}  // namespace zelvo::wmv
