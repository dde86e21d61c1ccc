/*
 * Declares the writer's three profile objects: a stream configuration, a profile that owns a list
 * of configurations, and the manager that creates empty profiles and describes the catalogue's
 * audio formats as configurations. Constructors are private, so the objects are made only through
 * the static factories and ConfigOfFormat. Each factory returns a pointer that already holds the
 * object's first reference.
 */
#pragma once
#include <vector>

#include "MediaType.h"
#include "wmvwriter.h"

namespace zelvo::wmv {

// The configuration of one stream of a profile; also its IWMMediaProps.
class TStreamConfig final : public TRefCounted<IWMStreamConfig, IWMMediaProps> {
 public:
  // Makes a configuration of the given type and bitrate, with stream number 0 and the default
  // buffer window.
  static TComPtr<TStreamConfig> Create(const TMediaType& Type, DWORD Bitrate);
  // A copy of any configuration; empty when it has no readable media type.
  static TComPtr<TStreamConfig> CopyOf(IWMStreamConfig* Config);

  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;
  HRESULT GetStreamType(GUID* pguidStreamType) override;
  HRESULT GetStreamNumber(WORD* pwStreamNum) override;
  HRESULT SetStreamNumber(WORD wStreamNum) override;
  HRESULT GetStreamName(LPWSTR pwszStreamName, WORD* pcchStreamName) override;
  HRESULT SetStreamName(LPCWSTR pwszStreamName) override;
  HRESULT GetConnectionName(LPWSTR pwszInputName, WORD* pcchInputName) override;
  HRESULT SetConnectionName(LPCWSTR pwszInputName) override;
  HRESULT GetBitrate(DWORD* pdwBitrate) override;
  HRESULT SetBitrate(DWORD pdwBitrate) override;
  HRESULT GetBufferWindow(DWORD* pmsBufferWindow) override;
  HRESULT SetBufferWindow(DWORD msBufferWindow) override;
  HRESULT GetType(GUID* pguidType) override;
  HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override;
  HRESULT SetMediaType(const WM_MEDIA_TYPE* pType) override;

  // Accessors for runtime code that holds the concrete type, so it can read these values without
  // the interface's out parameters.
  const TMediaType& MediaType() const { return FType; }
  WORD StreamNumber() const { return FStreamNumber; }
  DWORD Bitrate() const { return FBitrate; }

 private:
  TStreamConfig() = default;
  TMediaType FType;
  // 0 means not yet set. SetStreamNumber accepts only 1 to 127, and AddStream refuses 0.
  WORD FStreamNumber = 0;
  std::u16string FStreamName, FConnectionName;
  DWORD FBitrate = 0;
  // The default buffer window, which CopyOf keeps when the source cannot report one.
  DWORD FBufferWindow = 3000;
};

class TProfile final : public TRefCounted<IWMProfile> {
 public:
  // The version is stored as given.
  static TComPtr<TProfile> Create(DWORD Version);

  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;
  HRESULT GetVersion(DWORD* pdwVersion) override;
  HRESULT GetStreamCount(DWORD* pcStreams) override;
  HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) override;
  HRESULT AddStream(IWMStreamConfig* pConfig) override;

 private:
  explicit TProfile(DWORD Version) : FVersion(Version) {}
  DWORD FVersion;
  // The copies made by AddStream, in the order they were added. Their stream numbers are nonzero
  // and distinct.
  std::vector<TComPtr<TStreamConfig>> FStreams;
};

// The profile manager, which is also the codec information of the writer's codecs.
class TProfileManager final : public TRefCounted<IWMProfileManager, IWMCodecInfo3> {
 public:
  // Returned as the manager interface; the same object answers the codec-information interfaces
  // through QueryInterface.
  static TComPtr<IWMProfileManager> Create();

  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;
  HRESULT CreateEmptyProfile(DWORD dwVersion, IWMProfile** ppProfile) override;
  HRESULT GetCodecInfoCount(const GUID& guidType, DWORD* pcCodecs) override;
  HRESULT GetCodecFormatCount(const GUID& guidType, DWORD dwCodecIndex, DWORD* pcFormat) override;
  HRESULT GetCodecFormat(const GUID& guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                         IWMStreamConfig** ppIStreamConfig) override;
  HRESULT GetCodecName(const GUID& guidType, DWORD dwCodecIndex, LPWSTR wszName,
                       DWORD* pcchName) override;
  HRESULT GetCodecFormatDesc(const GUID& guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                             IWMStreamConfig** ppIStreamConfig, LPWSTR wszDesc,
                             DWORD* pcchDesc) override;
  HRESULT GetCodecFormatProp(const GUID& guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                             LPCWSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                             DWORD* pdwSize) override;
  HRESULT GetCodecProp(const GUID& guidType, DWORD dwCodecIndex, LPCWSTR pszName,
                       WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) override;
  HRESULT SetCodecEnumerationSetting(const GUID& guidType, DWORD dwCodecIndex, LPCWSTR pszName,
                                     WMT_ATTR_DATATYPE Type, const BYTE* pValue,
                                     DWORD dwSize) override;
  HRESULT GetCodecEnumerationSetting(const GUID& guidType, DWORD dwCodecIndex, LPCWSTR pszName,
                                     WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                     DWORD* pdwSize) override;

 private:
  // Has no state of its own: every codec answer comes from the shared catalogue.
  TProfileManager() = default;
};

// The stream configuration of a catalogue format.
TComPtr<TStreamConfig> ConfigOfFormat(DWORD CodecIndex, DWORD FormatIndex);

}  // namespace zelvo::wmv
