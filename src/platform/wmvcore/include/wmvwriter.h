#pragma once
// The writing side of the runtime's object model: profile manager and codec information,
// profiles and stream configurations, the writer with its inputs, file and network sinks,
// status callbacks and client connections. Same rules as wmvcore.h: both sides must agree on
// the layout, methods are only ever appended.
#include "wmvcore.h"

namespace zelvo {

// Profile versions and the network protocol of a network sink.
inline constexpr DWORD WMT_VER_9_0 = 0x00090000;
inline constexpr DWORD WMT_PROTOCOL_HTTP = 0;

// Status values handed to IWMStatusCallback::OnStatus.
enum WMT_STATUS : int32_t {
  WMT_ERROR = 0,
  WMT_OPENED = 1,
  WMT_NO_RIGHTS = 9,
  WMT_CLOSED = 13,
  WMT_RESTRICTED_LICENSE = 26,
  WMT_RECONNECT_START = 30,
  WMT_CLIENT_CONNECT = 37,
  WMT_CLIENT_DISCONNECT = 38,
};

struct WM_CLIENT_PROPERTIES {
  DWORD dwIPAddress;  // most significant byte first: 127.0.0.1 is 0x7F000001
  DWORD dwPort;
};

inline constexpr GUID IID_IWMProfileManager = {0xD16679F2, 0x6CA0, 0x472D, {0x8D, 0x31, 0x2F, 0x5D, 0x55, 0xAE, 0xE1, 0x55}};
inline constexpr GUID IID_IWMProfile = {0x96406BDB, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMStreamConfig = {0x96406BDC, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMCodecInfo = {0xA970F41E, 0x34DE, 0x4A98, {0xB3, 0xBA, 0xE4, 0xB3, 0xCA, 0x75, 0x28, 0xF0}};
inline constexpr GUID IID_IWMCodecInfo2 = {0xAA65E273, 0xB686, 0x4056, {0x91, 0xEC, 0xDD, 0x76, 0x8D, 0x4D, 0xF7, 0x10}};
inline constexpr GUID IID_IWMCodecInfo3 = {0x7E51F487, 0x4D93, 0x4F98, {0x8A, 0xB4, 0x27, 0xD0, 0x56, 0x5A, 0xDC, 0x51}};
inline constexpr GUID IID_IWMWriter = {0x96406BD4, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMInputMediaProps = {0x96406BD5, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMWriterAdvanced = {0x96406BE3, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMWriterSink = {0x96406BE4, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMWriterFileSink = {0x96406BE5, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMWriterNetworkSink = {0x96406BE7, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMStatusCallback = {0x6D7CDC70, 0x9888, 0x11D3, {0x8E, 0xDC, 0x00, 0xC0, 0x4F, 0x61, 0x09, 0xCF}};
inline constexpr GUID IID_IWMRegisterCallback = {0xCF4B1F99, 0x4DE2, 0x4E49, {0xA3, 0x63, 0x25, 0x27, 0x40, 0xD9, 0x9B, 0xC1}};
inline constexpr GUID IID_IWMClientConnections = {0x73C66010, 0xA299, 0x41DF, {0xB1, 0xF0, 0xCC, 0xF0, 0x3B, 0x09, 0xC1, 0xC6}};
inline constexpr GUID IID_IWMClientConnections2 = {0x4091571E, 0x4701, 0x4593, {0xBB, 0x3D, 0xD5, 0xF5, 0xF0, 0xC7, 0x42, 0x46}};
// Audio subtypes: the wave format tag in the first field.
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV2 = {0x00000161, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV1 = {0x00000160, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIASUBTYPE_WMAudio_Lossless = {0x00000163, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Codec enumeration settings and format properties.
inline constexpr const char16_t* g_wszVBREnabled = u"_VBRENABLED";
inline constexpr const char16_t* g_wszVBRQuality = u"_VBRQUALITY";

struct IWMStreamConfig : IUnknown {
  virtual HRESULT GetStreamType(GUID* pguidStreamType) = 0;
  virtual HRESULT GetStreamNumber(WORD* pwStreamNum) = 0;
  virtual HRESULT SetStreamNumber(WORD wStreamNum) = 0;
  // Names: pcchName counts characters with the NUL.
  virtual HRESULT GetStreamName(LPWSTR pwszStreamName, WORD* pcchStreamName) = 0;
  virtual HRESULT SetStreamName(LPCWSTR pwszStreamName) = 0;
  virtual HRESULT GetConnectionName(LPWSTR pwszInputName, WORD* pcchInputName) = 0;
  virtual HRESULT SetConnectionName(LPCWSTR pwszInputName) = 0;
  virtual HRESULT GetBitrate(DWORD* pdwBitrate) = 0;
  virtual HRESULT SetBitrate(DWORD pdwBitrate) = 0;
  virtual HRESULT GetBufferWindow(DWORD* pmsBufferWindow) = 0;
  virtual HRESULT SetBufferWindow(DWORD msBufferWindow) = 0;

 protected:
  ~IWMStreamConfig() = default;
};

struct IWMProfile : IUnknown {
  virtual HRESULT GetVersion(DWORD* pdwVersion) = 0;
  virtual HRESULT GetStreamCount(DWORD* pcStreams) = 0;
  virtual HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) = 0;
  // Keeps a copy of the configuration; its stream number must be new to the profile.
  virtual HRESULT AddStream(IWMStreamConfig* pConfig) = 0;

 protected:
  ~IWMProfile() = default;
};

// Lengths (pcchName, pcchDesc) count characters with the NUL; with a null text the length
// needed is returned.
struct IWMCodecInfo : IUnknown {
  virtual HRESULT GetCodecInfoCount(const GUID& guidType, DWORD* pcCodecs) = 0;
  virtual HRESULT GetCodecFormatCount(const GUID& guidType, DWORD dwCodecIndex, DWORD* pcFormat) = 0;
  virtual HRESULT GetCodecFormat(const GUID& guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                 IWMStreamConfig** ppIStreamConfig) = 0;

 protected:
  ~IWMCodecInfo() = default;
};

struct IWMCodecInfo2 : IWMCodecInfo {
  virtual HRESULT GetCodecName(const GUID& guidType, DWORD dwCodecIndex, LPWSTR wszName,
                               DWORD* pcchName) = 0;
  virtual HRESULT GetCodecFormatDesc(const GUID& guidType, DWORD dwCodecIndex,
                                     DWORD dwFormatIndex, IWMStreamConfig** ppIStreamConfig,
                                     LPWSTR wszDesc, DWORD* pcchDesc) = 0;

 protected:
  ~IWMCodecInfo2() = default;
};

struct IWMCodecInfo3 : IWMCodecInfo2 {
  // pdwSize: in the buffer's size, out the value's size.
  virtual HRESULT GetCodecFormatProp(const GUID& guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                     LPCWSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                     DWORD* pdwSize) = 0;
  virtual HRESULT GetCodecProp(const GUID& guidType, DWORD dwCodecIndex, LPCWSTR pszName,
                               WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) = 0;
  virtual HRESULT SetCodecEnumerationSetting(const GUID& guidType, DWORD dwCodecIndex,
                                             LPCWSTR pszName, WMT_ATTR_DATATYPE Type,
                                             const BYTE* pValue, DWORD dwSize) = 0;
  virtual HRESULT GetCodecEnumerationSetting(const GUID& guidType, DWORD dwCodecIndex,
                                             LPCWSTR pszName, WMT_ATTR_DATATYPE* pType,
                                             BYTE* pValue, DWORD* pdwSize) = 0;

 protected:
  ~IWMCodecInfo3() = default;
};

struct IWMProfileManager : IUnknown {
  virtual HRESULT CreateEmptyProfile(DWORD dwVersion, IWMProfile** ppProfile) = 0;

 protected:
  ~IWMProfileManager() = default;
};

struct IWMInputMediaProps : IWMMediaProps {
  virtual HRESULT GetConnectionName(LPWSTR pwszName, WORD* pcchName) = 0;
  virtual HRESULT GetGroupName(LPWSTR pwszName, WORD* pcchName) = 0;

 protected:
  ~IWMInputMediaProps() = default;
};

// Receives what a writer produces. The writer hands the ASF header and the data units of
// its own making to every sink added to it.
struct IWMWriterSink : IUnknown {
  virtual HRESULT OnHeader(INSSBuffer* pHeader) = 0;
  virtual HRESULT IsRealTime(BOOL* pfRealTime) = 0;
  virtual HRESULT AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) = 0;
  virtual HRESULT OnDataUnit(INSSBuffer* pDataUnit) = 0;
  virtual HRESULT OnEndWriting() = 0;

 protected:
  ~IWMWriterSink() = default;
};

struct IWMWriterFileSink : IWMWriterSink {
  virtual HRESULT Open(LPCWSTR pwszFilename) = 0;

 protected:
  ~IWMWriterFileSink() = default;
};

struct IWMWriterNetworkSink : IWMWriterSink {
  virtual HRESULT SetMaximumClients(DWORD dwMaxClients) = 0;
  virtual HRESULT GetMaximumClients(DWORD* pdwMaxClients) = 0;
  virtual HRESULT SetNetworkProtocol(DWORD protocol) = 0;
  virtual HRESULT GetNetworkProtocol(DWORD* pProtocol) = 0;
  // pcchURL counts characters with the NUL; with a null text the length needed is returned.
  virtual HRESULT GetHostURL(LPWSTR pwszURL, DWORD* pcchURL) = 0;
  // Listens on *pdwPortNum; 0 takes a free port and returns it there.
  virtual HRESULT Open(DWORD* pdwPortNum) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT Close() = 0;
  // This runtime's own: the address Open binds to, numeric IPv6 or IPv4 ("" or null: every
  // address, IPv6 and IPv4 alike, the default), set before Open.
  virtual HRESULT SetListenAddress(LPCWSTR pwszAddress) = 0;
  // Where the sink listens once open: the numeric address ("::" for every address) and port.
  virtual HRESULT GetListenAddress(LPWSTR pwszAddress, DWORD* pcchAddress, DWORD* pdwPort) = 0;

 protected:
  ~IWMWriterNetworkSink() = default;
};

struct IWMStatusCallback : IUnknown {
  virtual HRESULT OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE dwType, BYTE* pValue,
                           void* pvContext) = 0;

 protected:
  ~IWMStatusCallback() = default;
};

struct IWMRegisterCallback : IUnknown {
  virtual HRESULT Advise(IWMStatusCallback* pCallback, void* pvContext) = 0;
  virtual HRESULT Unadvise(IWMStatusCallback* pCallback, void* pvContext) = 0;

 protected:
  ~IWMRegisterCallback() = default;
};

struct IWMClientConnections : IUnknown {
  virtual HRESULT GetClientCount(DWORD* pcClients) = 0;
  virtual HRESULT GetClientProperties(DWORD dwClientNum, WM_CLIENT_PROPERTIES* pClientProperties) = 0;

 protected:
  ~IWMClientConnections() = default;
};

struct IWMClientConnections2 : IWMClientConnections {
  // Address and port as text; counts with the NUL.
  virtual HRESULT GetClientInfo(DWORD dwClientNum, LPWSTR pwszNetworkAddress,
                                DWORD* pcchNetworkAddress, LPWSTR pwszPort, DWORD* pcchPort) = 0;

 protected:
  ~IWMClientConnections2() = default;
};

struct IWMWriter : IUnknown {
  virtual HRESULT SetProfile(IWMProfile* pProfile) = 0;
  virtual HRESULT SetOutputFilename(LPCWSTR pwszFilename) = 0;
  virtual HRESULT GetInputCount(DWORD* pcInputs) = 0;
  virtual HRESULT GetInputProps(DWORD dwInputNum, IWMInputMediaProps** ppInput) = 0;
  virtual HRESULT SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) = 0;
  virtual HRESULT GetInputFormatCount(DWORD dwInputNumber, DWORD* pcFormats) = 0;
  virtual HRESULT GetInputFormat(DWORD dwInputNumber, DWORD dwFormatNumber,
                                 IWMInputMediaProps** pProps) = 0;
  virtual HRESULT BeginWriting() = 0;
  virtual HRESULT EndWriting() = 0;
  virtual HRESULT AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) = 0;
  // cnsSampleTime in 100-nanosecond units.
  virtual HRESULT WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD dwFlags,
                              INSSBuffer* pSample) = 0;
  virtual HRESULT Flush() = 0;

 protected:
  ~IWMWriter() = default;
};

// This runtime's own, asked of a writer after a call failed: why, in words a user can act
// on where the result code does not say it (FFmpeg's text for an encoder that would not
// open, "the WMA encoder is not available in this FFmpeg"); "" when the code says all.
inline constexpr GUID IID_IWMVWriterFailure = {0x3F8D2B6A, 0x51C4, 0x4E27, {0x8B, 0x0E, 0x6A, 0x93, 0xD1, 0x24, 0x7C, 0x55}};
struct IWMVWriterFailure : IUnknown {
  // pcchText counts bytes with the NUL; with a null text the length needed is returned.
  virtual HRESULT GetFailureText(char* pszText, DWORD* pcchText) = 0;

 protected:
  ~IWMVWriterFailure() = default;
};

struct IWMWriterAdvanced : IUnknown {
  virtual HRESULT GetSinkCount(DWORD* pcSinks) = 0;
  virtual HRESULT GetSink(DWORD dwSinkNum, IWMWriterSink** ppSink) = 0;
  virtual HRESULT AddSink(IWMWriterSink* pSink) = 0;
  virtual HRESULT RemoveSink(IWMWriterSink* pSink) = 0;
  virtual HRESULT RemoveAllSinks() = 0;
  // A live source delivers its samples in real time itself. Otherwise (the default) a writer
  // with a real-time sink (a network sink) paces the samples it is given by their time
  // stamps, so listeners get the sound at its own speed.
  virtual HRESULT SetLiveSource(BOOL fIsLiveSource) = 0;
  virtual HRESULT IsRealTime(BOOL* pfRealTime) = 0;

 protected:
  ~IWMWriterAdvanced() = default;
};

}  // namespace zelvo
