/*
 * Describes media types through the IWMOutputMediaProps interface and turns them back into PCM
 * layouts. CreatePcm builds a WAVEFORMATEX or WAVEFORMATEXTENSIBLE block from a TPcmFormat, and
 * CreateOther describes a stream only by its major type. The format block lives in the object's
 * fixed FFormat array; GetMediaType follows the two-call size protocol and places a copy of it
 * right behind the returned struct. PcmFormatOf uses that same protocol on any props object to
 * recover channels, rate and bits, or nothing when the type is not integer PCM audio.
 */
#include "MediaProps.h"

#include <cstring>
#include <vector>

namespace zelvo::wmv {

namespace {

// Size-query protocol in characters including the terminating NUL: "Audio" needs 6. A null buffer
// only reports the size, and a too-small one gets the size plus ASF_E_BUFFERTOOSMALL.
HRESULT CopyName(const char16_t* name, LPWSTR out, WORD* count) {
  if (count == nullptr) return E_POINTER;
  const WORD needed = static_cast<WORD>(std::char_traits<char16_t>::length(name) + 1);
  if (out == nullptr) {
    *count = needed;
    return S_OK;
  }
  if (*count < needed) {
    *count = needed;
    return ASF_E_BUFFERTOOSMALL;
  }
  std::memcpy(out, name, needed * sizeof(char16_t));
  *count = needed;
  return S_OK;
}

}  // namespace

// WAVEFORMATEXTENSIBLE speaker bits for common layouts; any other count gets 0, no speaker
// assignment.
DWORD DefaultChannelMask(int Channels) {
  switch (Channels) {
    case 1: return 0x4;     // front centre
    case 2: return 0x3;     // front left, right
    case 3: return 0x7;
    case 4: return 0x33;    // quad
    case 5: return 0x37;
    case 6: return 0x3F;    // 5.1
    case 7: return 0x13F;
    case 8: return 0x63F;   // 7.1
    default: return 0;
  }
}

TComPtr<IWMOutputMediaProps> TOutputMediaProps::CreatePcm(const TPcmFormat& Format) {
  auto* props = new TOutputMediaProps();  // owned by the returned reference
  WAVEFORMATEXTENSIBLE wf{};
  // Integer PCM beyond stereo or 16 bits needs the extensible form. For 2 channels at 24 bits and
  // 44100 Hz: block align 6, 264600 bytes per second, cbSize 22.
  const bool extensible = Format.Channels > 2 || Format.Bits > 16;
  wf.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
  wf.Format.nChannels = static_cast<WORD>(Format.Channels);
  wf.Format.nSamplesPerSec = static_cast<DWORD>(Format.SampleRate);
  wf.Format.nBlockAlign = static_cast<WORD>(Format.Channels * (Format.Bits / 8));
  wf.Format.nAvgBytesPerSec = wf.Format.nBlockAlign * wf.Format.nSamplesPerSec;
  wf.Format.wBitsPerSample = static_cast<WORD>(Format.Bits);
  wf.Format.cbSize = extensible ? 22 : 0;
  wf.wValidBitsPerSample = static_cast<WORD>(Format.Bits);
  wf.dwChannelMask = DefaultChannelMask(Format.Channels);
  wf.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  // Only the bytes of the form actually used are copied and counted in cbFormat.
  const uint32_t size = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
  std::memcpy(props->FFormat, &wf, size);
  props->FType.majortype = WMMEDIATYPE_Audio;
  props->FType.subtype = WMMEDIASUBTYPE_PCM;
  props->FType.bFixedSizeSamples = 1;
  // With fixed-size samples, one sample is one frame of all channels.
  props->FType.lSampleSize = wf.Format.nBlockAlign;
  props->FType.formattype = WMFORMAT_WaveFormatEx;
  props->FType.cbFormat = size;
  return TComPtr<IWMOutputMediaProps>::Attach(props);
}

TComPtr<IWMOutputMediaProps> TOutputMediaProps::CreateOther(const GUID& MajorType) {
  auto* props = new TOutputMediaProps();  // owned by the returned reference
  props->FType.majortype = MajorType;
  return TComPtr<IWMOutputMediaProps>::Attach(props);
}

HRESULT TOutputMediaProps::QueryInterface(const IID& riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IWMMediaProps || riid == IID_IWMOutputMediaProps) {
    *ppvObject = static_cast<IWMOutputMediaProps*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

HRESULT TOutputMediaProps::GetType(GUID* pguidType) {
  if (pguidType == nullptr) return E_POINTER;
  *pguidType = FType.majortype;
  return S_OK;
}

HRESULT TOutputMediaProps::GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) {
  if (pcbType == nullptr) return E_POINTER;
  // The caller's buffer must hold the struct followed directly by the format block.
  const DWORD needed = sizeof(WM_MEDIA_TYPE) + FType.cbFormat;
  if (pType == nullptr) {
    *pcbType = needed;
    return S_OK;
  }
  if (*pcbType < needed) {
    *pcbType = needed;
    return ASF_E_BUFFERTOOSMALL;
  }
  *pType = FType;
  // pbFormat is repointed into the caller's own buffer, so the copy stays valid without this
  // object; pUnk is never handed out.
  pType->pUnk = nullptr;
  pType->pbFormat = nullptr;
  if (FType.cbFormat > 0) {
    auto* block = reinterpret_cast<BYTE*>(pType) + sizeof(WM_MEDIA_TYPE);
    std::memcpy(block, FFormat, FType.cbFormat);
    pType->pbFormat = block;
  }
  *pcbType = needed;
  return S_OK;
}

HRESULT TOutputMediaProps::SetMediaType(const WM_MEDIA_TYPE* pType) {
  if (pType == nullptr) return E_POINTER;
  // Blocks larger than FFormat cannot be stored, and a nonzero size without data cannot be copied.
  if (pType->cbFormat > kMaxFormat || (pType->cbFormat > 0 && pType->pbFormat == nullptr))
    return E_INVALIDARG;
  FType = *pType;
  FType.pUnk = nullptr;
  // Zeroing first leaves no bytes of an earlier, longer format behind a shorter one.
  std::memset(FFormat, 0, sizeof(FFormat));
  if (pType->cbFormat > 0) std::memcpy(FFormat, pType->pbFormat, pType->cbFormat);
  // The stored pointer is cleared because the bytes now live in FFormat; GetMediaType supplies a
  // fresh one.
  FType.pbFormat = nullptr;
  return S_OK;
}

HRESULT TOutputMediaProps::GetStreamGroupName(LPWSTR pwszName, WORD* pcchName) {
  return CopyName(u"", pwszName, pcchName);
}

HRESULT TOutputMediaProps::GetConnectionName(LPWSTR pwszName, WORD* pcchName) {
  return CopyName(FType.majortype == WMMEDIATYPE_Audio ? u"Audio" : u"Other", pwszName, pcchName);
}

std::optional<TPcmFormat> PcmFormatOf(IWMMediaProps* Props) {
  if (Props == nullptr) return std::nullopt;
  DWORD size = 0;
  if (Failed(Props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE))
    return std::nullopt;
  // uint64_t storage keeps the struct suitably aligned; a size of 90 bytes rounds up to 12
  // elements, 96 bytes.
  std::vector<uint64_t> storage((size + 7) / 8);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
  // This call writes the format block into storage and sets pbFormat to point at it.
  if (Failed(Props->GetMediaType(type, &size))) return std::nullopt;
  if (!(type->majortype == WMMEDIATYPE_Audio) || !(type->formattype == WMFORMAT_WaveFormatEx) ||
      type->pbFormat == nullptr || type->cbFormat < sizeof(WAVEFORMATEX))
    return std::nullopt;
  WAVEFORMATEX wf;
  std::memcpy(&wf, type->pbFormat, sizeof(wf));
  // An extensible block counts as PCM only with the PCM subformat and its full size present; a
  // shorter extensible block stays non-PCM because its tag is not WAVE_FORMAT_PCM.
  bool pcm = wf.wFormatTag == WAVE_FORMAT_PCM;
  if (wf.wFormatTag == WAVE_FORMAT_EXTENSIBLE && type->cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
    WAVEFORMATEXTENSIBLE ext;
    std::memcpy(&ext, type->pbFormat, sizeof(ext));
    pcm = ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
  }
  if (!pcm) return std::nullopt;
  // Bits come from wBitsPerSample, the container size, not wValidBitsPerSample.
  return TPcmFormat{wf.nChannels, static_cast<int>(wf.nSamplesPerSec), wf.wBitsPerSample};
}

}  // namespace zelvo::wmv
