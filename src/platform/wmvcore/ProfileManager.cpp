/*
 * Builds the writer's profiles: stream configurations, profiles that hold them, and a profile
 * manager that also answers codec-information queries from the audio codec catalogue.
 * ConfigOfFormat turns a catalogue entry, given by codec index and format index, into a stream
 * configuration with a WAVEFORMATEX media type, and the manager hands these out. AddStream stores
 * its own copy of whatever configuration it is given, after checking that its stream number is
 * nonzero and not already in the profile. Every factory attaches the new object's first reference
 * to the returned pointer, and every interface handed out through an out parameter gets one AddRef
 * for the caller. Only audio is catalogued, so any other major type reads as no codecs or as an
 * invalid argument.
 */
#include "ProfileManager.h"

#include <cstring>

#include "CodecCatalog.h"

namespace zelvo::wmv {

namespace {

// Fills the out pointer with the interface the caller has already cast, and adds the one reference
// the caller will own, as a successful QueryInterface must.
template <class Self>
HRESULT Answer(Self* self, void** ppvObject, void* iface) {
  *ppvObject = iface;
  self->AddRef();
  return S_OK;
}

// Looks up a catalogue format by codec index and format index. Returns null for any non-audio type
// or for either index out of range, so callers use it as the one validity check before they index
// the catalogue.
const TCodecFormat* FormatAt(const GUID& guidType, DWORD codec, DWORD format) {
  if (!(guidType == WMMEDIATYPE_Audio)) return nullptr;
  const auto& catalog = CodecCatalog();
  if (codec >= catalog.size() || format >= catalog[codec].Formats.size()) return nullptr;
  return &catalog[codec].Formats[format];
}

}  // namespace

// ---- stream configuration ----

TComPtr<TStreamConfig> TStreamConfig::Create(const TMediaType& Type, DWORD Bitrate) {
  // Attach takes over the reference the new object starts with, so no extra AddRef is needed. The
  // stream number stays 0 until it is set, and AddStream refuses 0.
  auto config = TComPtr<TStreamConfig>::Attach(new TStreamConfig());  // owned by the result
  config->FType = Type;
  config->FBitrate = Bitrate;
  return config;
}

// Builds the copy only through the public interfaces, so a configuration of any origin works. The
// media type is required. Stream number, bitrate, buffer window and names are taken when the
// source gives them; otherwise they keep their defaults.
TComPtr<TStreamConfig> TStreamConfig::CopyOf(IWMStreamConfig* Config) {
  if (Config == nullptr) return {};
  TComPtr<IWMStreamConfig> source;
  // The caller keeps its own reference. This one is added so that the local pointer can release it
  // when the copy is done.
  Config->AddRef();
  source = TComPtr<IWMStreamConfig>::Attach(Config);
  TComPtr<IWMMediaProps> props;
  if (Failed(source.As(IID_IWMMediaProps, props))) return {};
  DWORD size = 0;
  // The first call asks only for the size. A size smaller than the fixed WM_MEDIA_TYPE header
  // cannot hold a type, so the result is empty.
  if (Failed(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE)) return {};
  // Whole uint64_t words give the buffer 8-byte alignment for the struct's pointer and 64-bit
  // members. The size is rounded up: 90 bytes become 12 words, which is 96 bytes.
  std::vector<uint64_t> storage((size + 7) / 8);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
  if (Failed(props->GetMediaType(type, &size))) return {};
  auto copy = TComPtr<TStreamConfig>::Attach(new TStreamConfig());  // owned by the result
  // Assign builds the copy's own type from the borrowed bytes, which are freed when storage goes
  // out of scope.
  if (Failed(copy->FType.Assign(type))) return {};
  // Failures of these getters are ignored, and each field keeps its default: number 0, bitrate 0,
  // window 3000.
  source->GetStreamNumber(&copy->FStreamNumber);
  source->GetBitrate(&copy->FBitrate);
  source->GetBufferWindow(&copy->FBufferWindow);
  // Both names are fetched the same way through member-function pointers: first a length query in
  // characters, then the text.
  for (auto [get, slot] : {std::pair{&IWMStreamConfig::GetStreamName, &copy->FStreamName},
                           std::pair{&IWMStreamConfig::GetConnectionName, &copy->FConnectionName}}) {
    WORD n = 0;
    // A failed or zero-length query leaves that name empty.
    if (Failed((source.Get()->*get)(nullptr, &n)) || n == 0) continue;
    std::u16string text(n, u'\0');
    // The length reported by the second call is what gets converted.
    if (Succeeded((source.Get()->*get)(text.data(), &n))) *slot = WideText(text.c_str(), n);
  }
  return copy;
}

HRESULT TStreamConfig::QueryInterface(const IID& riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  // IWMStreamConfig also answers for IUnknown. IWMMediaProps is the same object, so both
  // interfaces reach the same type and settings.
  if (riid == IID_IUnknown || riid == IID_IWMStreamConfig) {
    *ppvObject = static_cast<IWMStreamConfig*>(this);
  } else if (riid == IID_IWMMediaProps) {
    *ppvObject = static_cast<IWMMediaProps*>(this);
  } else {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT TStreamConfig::GetStreamType(GUID* pguidStreamType) {
  if (pguidStreamType == nullptr) return E_POINTER;
  *pguidStreamType = FType.MajorType();
  return S_OK;
}
HRESULT TStreamConfig::GetStreamNumber(WORD* pwStreamNum) {
  if (pwStreamNum == nullptr) return E_POINTER;
  *pwStreamNum = FStreamNumber;
  return S_OK;
}
HRESULT TStreamConfig::SetStreamNumber(WORD wStreamNum) {
  // ASF numbers streams 1 to 127.
  if (wStreamNum == 0 || wStreamNum > 127) return E_INVALIDARG;
  FStreamNumber = wStreamNum;
  return S_OK;
}
HRESULT TStreamConfig::GetStreamName(LPWSTR pwszStreamName, WORD* pcchStreamName) {
  return CopyName(FStreamName, pwszStreamName, pcchStreamName);
}
HRESULT TStreamConfig::SetStreamName(LPCWSTR pwszStreamName) {
  if (pwszStreamName == nullptr) return E_POINTER;
  FStreamName = WideText(pwszStreamName, 255);
  return S_OK;
}
HRESULT TStreamConfig::GetConnectionName(LPWSTR pwszInputName, WORD* pcchInputName) {
  return CopyName(FConnectionName, pwszInputName, pcchInputName);
}
HRESULT TStreamConfig::SetConnectionName(LPCWSTR pwszInputName) {
  if (pwszInputName == nullptr) return E_POINTER;
  FConnectionName = WideText(pwszInputName, 255);
  return S_OK;
}
HRESULT TStreamConfig::GetBitrate(DWORD* pdwBitrate) {
  if (pdwBitrate == nullptr) return E_POINTER;
  *pdwBitrate = FBitrate;
  return S_OK;
}
HRESULT TStreamConfig::SetBitrate(DWORD pdwBitrate) {
  FBitrate = pdwBitrate;
  return S_OK;
}
HRESULT TStreamConfig::GetBufferWindow(DWORD* pmsBufferWindow) {
  if (pmsBufferWindow == nullptr) return E_POINTER;
  *pmsBufferWindow = FBufferWindow;
  return S_OK;
}
HRESULT TStreamConfig::SetBufferWindow(DWORD msBufferWindow) {
  FBufferWindow = msBufferWindow;
  return S_OK;
}
HRESULT TStreamConfig::GetType(GUID* pguidType) { return GetStreamType(pguidType); }
// Both the size query and the copy are left to TMediaType::CopyTo. CopyOf reads a source's type
// through this same method.
HRESULT TStreamConfig::GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) {
  return FType.CopyTo(pType, pcbType);
}
HRESULT TStreamConfig::SetMediaType(const WM_MEDIA_TYPE* pType) { return FType.Assign(pType); }

// Turns a catalogue format into a configuration, or returns null when the indices are out of
// range. The callers in this file check the indices first with FormatAt.
TComPtr<TStreamConfig> ConfigOfFormat(DWORD CodecIndex, DWORD FormatIndex) {
  const TCodecFormat* f = FormatAt(WMMEDIATYPE_Audio, CodecIndex, FormatIndex);
  if (f == nullptr) return {};
  const TCodecEntry& codec = CodecCatalog()[CodecIndex];
  WAVEFORMATEX wf{};
  wf.wFormatTag = codec.Tag;
  wf.nChannels = static_cast<WORD>(f->Channels);
  wf.nSamplesPerSec = static_cast<DWORD>(f->SampleRate);
  // The byte rate comes from the bit rate by integer division: a format of 128000 bits per second
  // gives 16000 bytes per second.
  wf.nAvgBytesPerSec = f->Bitrate / 8;
  wf.nBlockAlign = static_cast<WORD>(f->BlockAlign);
  // The sample size is always given as 16 bits here, whatever the codec.
  wf.wBitsPerSample = 16;
  // The configuration carries the catalogue bitrate and no stream number.
  return TStreamConfig::Create(TMediaType::Audio(codec.Subtype, wf), f->Bitrate);
}

// ---- profile ----

TComPtr<TProfile> TProfile::Create(DWORD Version) {
  return TComPtr<TProfile>::Attach(new TProfile(Version));  // owned by the result
}

HRESULT TProfile::QueryInterface(const IID& riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  // Profiles answer only IWMProfile and IUnknown.
  if (riid == IID_IUnknown || riid == IID_IWMProfile) return Answer(this, ppvObject, static_cast<IWMProfile*>(this));
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

HRESULT TProfile::GetVersion(DWORD* pdwVersion) {
  if (pdwVersion == nullptr) return E_POINTER;
  *pdwVersion = FVersion;
  return S_OK;
}

HRESULT TProfile::GetStreamCount(DWORD* pcStreams) {
  if (pcStreams == nullptr) return E_POINTER;
  *pcStreams = static_cast<DWORD>(FStreams.size());
  return S_OK;
}

HRESULT TProfile::GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) {
  if (ppConfig == nullptr) return E_POINTER;
  *ppConfig = nullptr;
  if (dwStreamIndex >= FStreams.size()) return E_INVALIDARG;
  // The stored configuration itself is returned, not a copy, so settings changed through it change
  // the profile's stream.
  FStreams[dwStreamIndex]->AddRef();
  *ppConfig = FStreams[dwStreamIndex].Get();
  return S_OK;
}

// Stores a private copy, so later changes to the caller's configuration do not reach the profile.
// NS_E_INVALID_STREAM is returned for a configuration with no readable media type, no stream
// number, or a number the profile already has.
HRESULT TProfile::AddStream(IWMStreamConfig* pConfig) {
  if (pConfig == nullptr) return E_POINTER;
  TComPtr<TStreamConfig> copy = TStreamConfig::CopyOf(pConfig);
  if (!copy || copy->StreamNumber() == 0) return NS_E_INVALID_STREAM;
  // Scans the profile's streams. Adding a second stream numbered 1 fails here and leaves the
  // profile unchanged.
  for (const auto& s : FStreams)
    if (s->StreamNumber() == copy->StreamNumber()) return NS_E_INVALID_STREAM;
  FStreams.push_back(copy);
  return S_OK;
}

// ---- profile manager and codec information ----

TComPtr<IWMProfileManager> TProfileManager::Create() {
  return TComPtr<IWMProfileManager>::Attach(new TProfileManager());  // owned by the result
}

HRESULT TProfileManager::QueryInterface(const IID& riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  // One object serves both roles. Every version of the codec-information interface gets the
  // IWMCodecInfo3 pointer.
  if (riid == IID_IUnknown || riid == IID_IWMProfileManager)
    return Answer(this, ppvObject, static_cast<IWMProfileManager*>(this));
  if (riid == IID_IWMCodecInfo || riid == IID_IWMCodecInfo2 || riid == IID_IWMCodecInfo3)
    return Answer(this, ppvObject, static_cast<IWMCodecInfo3*>(this));
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

// The new profile records the version as given, without checking it, and starts with no streams.
HRESULT TProfileManager::CreateEmptyProfile(DWORD dwVersion, IWMProfile** ppProfile) {
  if (ppProfile == nullptr) return E_POINTER;
  TComPtr<TProfile> profile = TProfile::Create(dwVersion);
  profile->AddRef();
  *ppProfile = profile.Get();
  return S_OK;
}

// Non-audio types report no codecs rather than an error.
HRESULT TProfileManager::GetCodecInfoCount(const GUID& guidType, DWORD* pcCodecs) {
  if (pcCodecs == nullptr) return E_POINTER;
  *pcCodecs = guidType == WMMEDIATYPE_Audio ? static_cast<DWORD>(CodecCatalog().size()) : 0;
  return S_OK;
}

// Unlike the codec count, an unknown type here is an error, as is a codec index past the end of
// the catalogue.
HRESULT TProfileManager::GetCodecFormatCount(const GUID& guidType, DWORD dwCodecIndex, DWORD* pcFormat) {
  if (pcFormat == nullptr) return E_POINTER;
  const auto& catalog = CodecCatalog();
  if (!(guidType == WMMEDIATYPE_Audio) || dwCodecIndex >= catalog.size()) return E_INVALIDARG;
  *pcFormat = static_cast<DWORD>(catalog[dwCodecIndex].Formats.size());
  return S_OK;
}

HRESULT TProfileManager::GetCodecFormat(const GUID& guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                        IWMStreamConfig** ppIStreamConfig) {
  if (ppIStreamConfig == nullptr) return E_POINTER;
  *ppIStreamConfig = nullptr;
  // Checked first, so ConfigOfFormat cannot return null below.
  if (FormatAt(guidType, dwCodecIndex, dwFormatIndex) == nullptr) return E_INVALIDARG;
  TComPtr<TStreamConfig> config = ConfigOfFormat(dwCodecIndex, dwFormatIndex);
  config->AddRef();
  *ppIStreamConfig = config.Get();
  return S_OK;
}

HRESULT TProfileManager::GetCodecName(const GUID& guidType, DWORD dwCodecIndex, LPWSTR wszName,
                                      DWORD* pcchName) {
  const auto& catalog = CodecCatalog();
  if (!(guidType == WMMEDIATYPE_Audio) || dwCodecIndex >= catalog.size()) return E_INVALIDARG;
  // The name comes from the catalogue entry; buffer handling is left to CopyName, as for the
  // stream names.
  return CopyName(catalog[dwCodecIndex].Name, wszName, pcchName);
}

// The configuration is optional: with a null pointer, only the description is returned. The
// configuration is handed out before the description is copied, so it is set even when copying the
// description fails.
HRESULT TProfileManager::GetCodecFormatDesc(const GUID& guidType, DWORD dwCodecIndex,
                                            DWORD dwFormatIndex, IWMStreamConfig** ppIStreamConfig,
                                            LPWSTR wszDesc, DWORD* pcchDesc) {
  const TCodecFormat* f = FormatAt(guidType, dwCodecIndex, dwFormatIndex);
  if (f == nullptr) return E_INVALIDARG;
  if (ppIStreamConfig != nullptr) {
    TComPtr<TStreamConfig> config = ConfigOfFormat(dwCodecIndex, dwFormatIndex);
    config->AddRef();
    *ppIStreamConfig = config.Get();
  }
  return CopyName(f->Description, wszDesc, pcchDesc);
}

HRESULT TProfileManager::GetCodecFormatProp(const GUID& guidType, DWORD dwCodecIndex,
                                            DWORD dwFormatIndex, LPCWSTR, WMT_ATTR_DATATYPE*,
                                            BYTE*, DWORD* pdwSize) {
  // Valid indices still give ASF_E_NOTFOUND, while invalid ones give E_INVALIDARG, so a caller can
  // tell the two cases apart.
  if (pdwSize == nullptr) return E_POINTER;
  if (FormatAt(guidType, dwCodecIndex, dwFormatIndex) == nullptr) return E_INVALIDARG;
  // The formats are all of constant bitrate: there is no quality or other property to give.
  return ASF_E_NOTFOUND;
}

HRESULT TProfileManager::GetCodecProp(const GUID&, DWORD, LPCWSTR, WMT_ATTR_DATATYPE*, BYTE*,
                                      DWORD* pdwSize) {
  // Codec-level properties are never available; only the size pointer is checked.
  if (pdwSize == nullptr) return E_POINTER;
  return ASF_E_NOTFOUND;
}

// Only the VBR-enabled setting is known, as a 4-byte BOOL. Any other name, type or size gives
// E_INVALIDARG.
HRESULT TProfileManager::SetCodecEnumerationSetting(const GUID& guidType, DWORD dwCodecIndex,
                                                    LPCWSTR pszName, WMT_ATTR_DATATYPE Type,
                                                    const BYTE* pValue, DWORD dwSize) {
  if (pszName == nullptr || pValue == nullptr) return E_POINTER;
  if (!(guidType == WMMEDIATYPE_Audio) || dwCodecIndex >= CodecCatalog().size()) return E_INVALIDARG;
  if (WideText(pszName, 64) != g_wszVBREnabled || Type != WMT_TYPE_BOOL || dwSize != 4)
    return E_INVALIDARG;
  BOOL on = 0;
  // memcpy reads the value without assuming the byte pointer is aligned for a BOOL.
  std::memcpy(&on, pValue, 4);
  // No encoder here has a variable-bitrate (or lossless) mode: only "off" can be granted.
  return on != 0 ? NS_E_INVALID_REQUEST : S_OK;
}

// Mirrors the setter: the VBR setting always reads as off, as a 4-byte BOOL.
HRESULT TProfileManager::GetCodecEnumerationSetting(const GUID& guidType, DWORD dwCodecIndex,
                                                    LPCWSTR pszName, WMT_ATTR_DATATYPE* pType,
                                                    BYTE* pValue, DWORD* pdwSize) {
  if (pszName == nullptr || pdwSize == nullptr) return E_POINTER;
  if (!(guidType == WMMEDIATYPE_Audio) || dwCodecIndex >= CodecCatalog().size()) return E_INVALIDARG;
  if (WideText(pszName, 64) != g_wszVBREnabled) return E_INVALIDARG;
  if (pType != nullptr) *pType = WMT_TYPE_BOOL;
  // A null value pointer is a size query, so only the size is returned.
  if (pValue == nullptr) {
    *pdwSize = 4;
    return S_OK;
  }
  if (*pdwSize < 4) return ASF_E_BUFFERTOOSMALL;
  const BOOL off = 0;
  std::memcpy(pValue, &off, 4);
  *pdwSize = 4;
  return S_OK;
}

}  // namespace zelvo::wmv
