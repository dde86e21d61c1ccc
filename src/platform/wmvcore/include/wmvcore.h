#pragma once
// The Windows Media runtime's object model as plain C++ interfaces: reference counted like
// COM objects (AddRef/Release, QueryInterface by GUID, HRESULT-style result codes) but with
// no COM underneath. libwmvcore.so implements them over FFmpeg; the reader and writer layer
// of the program calls them through the C entry points at the end, resolved by name.
//
// Both sides must agree on the exact layout of every interface: methods are only ever
// appended, never reordered.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zelvo {

using HRESULT = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using QWORD = uint64_t;
using BYTE = uint8_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using LPCWSTR = const char16_t*;
using LPWSTR = char16_t*;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
using IID = GUID;

// Result codes.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT ASF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D07D1u);
inline constexpr HRESULT ASF_E_NOTFOUND = static_cast<HRESULT>(0xC00D07F0u);
inline constexpr HRESULT NS_E_INVALID_REQUEST = static_cast<HRESULT>(0xC00D002Bu);
inline constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = static_cast<HRESULT>(0xC00D0BB8u);
inline constexpr HRESULT NS_E_PROTECTED_CONTENT = static_cast<HRESULT>(0xC00D0BBDu);
inline constexpr HRESULT NS_E_NO_MORE_SAMPLES = static_cast<HRESULT>(0xC00D0BCFu);
inline constexpr HRESULT NS_E_FILE_READ = static_cast<HRESULT>(0xC00D001Du);
inline constexpr HRESULT NS_E_INVALID_OUTPUT_FORMAT = static_cast<HRESULT>(0xC00D0B69u);
inline constexpr HRESULT NS_E_NOT_CONFIGURED = static_cast<HRESULT>(0xC00D0BD6u);
inline constexpr HRESULT NS_E_INVALID_STREAM = static_cast<HRESULT>(0xC00D0BC0u);
inline bool Succeeded(HRESULT hr) { return hr >= 0; }
inline bool Failed(HRESULT hr) { return hr < 0; }

// Attribute data types.
enum WMT_ATTR_DATATYPE : int32_t {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
};

// IStream seek origins and the part of STATSTG the runtime uses.
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;
inline constexpr DWORD STATFLAG_NONAME = 1;
struct STATSTG {
  LPWSTR pwcsName;
  DWORD type;
  uint64_t cbSize;
  int64_t mtime, ctime, atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  GUID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

// PCM descriptions.
inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  WORD wValidBitsPerSample;
  DWORD dwChannelMask;
  GUID SubFormat;
};
#pragma pack(pop)

struct IUnknown;
struct WM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;  // points into the same buffer, after the structure
};

// Identifiers, as the runtime publishes them.
inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_INSSBuffer = {0xE1CD3524, 0x03D7, 0x11D2, {0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF}};
inline constexpr GUID IID_IWMMediaProps = {0x96406BCE, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMOutputMediaProps = {0x96406BD7, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMHeaderInfo = {0x96406BDA, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMSyncReader = {0x9397F121, 0x7705, 0x4DC9, {0xB0, 0x49, 0x98, 0xB6, 0x98, 0x18, 0x84, 0x14}};
inline constexpr GUID WMMEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIATYPE_Unknown = {0x00000000, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr GUID WMMEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMFORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = WMMEDIASUBTYPE_PCM;

// Names of the reader's output settings and of the file attributes it answers.
inline constexpr const char16_t* g_wszEnableDiscreteOutput = u"EnableDiscreteOutput";
inline constexpr const char16_t* g_wszSpeakerConfig = u"SpeakerConfig";
inline constexpr const char16_t* g_wszWMDuration = u"Duration";
inline constexpr const char16_t* g_wszWMBitrate = u"Bitrate";
inline constexpr const char16_t* g_wszWMIsVBR = u"IsVBR";

// ---------------------------------------------------------------------------------------------
// Interfaces. Every object starts with one reference owned by whoever created it.

struct IUnknown {
  virtual HRESULT QueryInterface(const IID& riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// A byte stream supplied by the caller. The runtime reads through it only.
struct IStream : IUnknown {
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
  virtual HRESULT Seek(int64_t dlibMove, DWORD dwOrigin, uint64_t* plibNewPosition) = 0;
  virtual HRESULT SetSize(uint64_t libNewSize) = 0;
  virtual HRESULT CopyTo(IStream* pstm, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) = 0;
  virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(uint64_t libOffset, uint64_t cb, DWORD dwLockType) = 0;
  virtual HRESULT UnlockRegion(uint64_t libOffset, uint64_t cb, DWORD dwLockType) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  virtual HRESULT Clone(IStream** ppstm) = 0;

 protected:
  ~IStream() = default;
};

// One block of media data.
struct INSSBuffer : IUnknown {
  virtual HRESULT GetLength(DWORD* pdwLength) = 0;
  virtual HRESULT SetLength(DWORD dwLength) = 0;
  virtual HRESULT GetMaxLength(DWORD* pdwLength) = 0;
  virtual HRESULT GetBuffer(BYTE** ppdwBuffer) = 0;
  virtual HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) = 0;

 protected:
  ~INSSBuffer() = default;
};

struct IWMMediaProps : IUnknown {
  virtual HRESULT GetType(GUID* pguidType) = 0;
  // With pType null, *pcbType receives the size needed; else fills pType (structure followed
  // by the format block that its pbFormat points to).
  virtual HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) = 0;
  virtual HRESULT SetMediaType(const WM_MEDIA_TYPE* pType) = 0;

 protected:
  ~IWMMediaProps() = default;
};

struct IWMOutputMediaProps : IWMMediaProps {
  virtual HRESULT GetStreamGroupName(LPWSTR pwszName, WORD* pcchName) = 0;
  virtual HRESULT GetConnectionName(LPWSTR pwszName, WORD* pcchName) = 0;

 protected:
  ~IWMOutputMediaProps() = default;
};

struct IWMHeaderInfo : IUnknown {
  virtual HRESULT GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) = 0;
  // pcchNameLen counts characters with the NUL; pcbLength bytes.
  virtual HRESULT GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, LPWSTR pwszName,
                                      WORD* pcchNameLen, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                      WORD* pcbLength) = 0;
  // With pValue null, *pcbLength receives the size needed. Strings are UTF-16 with a NUL.
  virtual HRESULT GetAttributeByName(WORD* pwStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType,
                                     BYTE* pValue, WORD* pcbLength) = 0;
  virtual HRESULT SetAttribute(WORD wStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type,
                               const BYTE* pValue, WORD cbLength) = 0;

 protected:
  ~IWMHeaderInfo() = default;
};

// The synchronous reader: opens a stream, offers one output per media stream, hands out
// uncompressed samples of the chosen output format.
struct IWMSyncReader : IUnknown {
  virtual HRESULT Open(LPCWSTR pwszFilename) = 0;
  virtual HRESULT Close() = 0;
  // Times in 100-nanosecond units; a duration of 0 reads to the end.
  virtual HRESULT SetRange(QWORD cnsStartTime, LONGLONG cnsDuration) = 0;
  virtual HRESULT GetNextSample(WORD wStreamNum, INSSBuffer** ppSample, QWORD* pcnsSampleTime,
                                QWORD* pcnsDuration, DWORD* pdwFlags, DWORD* pdwOutputNum,
                                WORD* pwStreamNum) = 0;
  virtual HRESULT SetReadStreamSamples(WORD wStreamNum, BOOL fCompressed) = 0;
  virtual HRESULT GetReadStreamSamples(WORD wStreamNum, BOOL* pfCompressed) = 0;
  virtual HRESULT GetOutputSetting(DWORD dwOutputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType,
                                   BYTE* pValue, WORD* pcbLength) = 0;
  virtual HRESULT SetOutputSetting(DWORD dwOutputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type,
                                   const BYTE* pValue, WORD cbLength) = 0;
  virtual HRESULT GetOutputCount(DWORD* pcOutputs) = 0;
  virtual HRESULT GetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps** ppOutput) = 0;
  virtual HRESULT SetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps* pOutput) = 0;
  virtual HRESULT GetOutputFormatCount(DWORD dwOutputNum, DWORD* pcFormats) = 0;
  virtual HRESULT GetOutputFormat(DWORD dwOutputNum, DWORD dwFormatNum,
                                  IWMOutputMediaProps** ppProps) = 0;
  virtual HRESULT GetOutputNumberForStream(WORD wStreamNum, DWORD* pdwOutputNum) = 0;
  virtual HRESULT GetStreamNumberForOutput(DWORD dwOutputNum, WORD* pwStreamNum) = 0;
  virtual HRESULT GetMaxOutputSampleSize(DWORD dwOutput, DWORD* pcbMax) = 0;
  virtual HRESULT OpenStream(IStream* pStream) = 0;

 protected:
  ~IWMSyncReader() = default;
};

// The writing side (writers, sinks, profiles, codec information) is declared in
// wmvwriter.h; the asynchronous reader is not offered.
struct IWMReader;
struct IWMWriter;
struct IWMWriterFileSink;
struct IWMWriterNetworkSink;
struct IWMProfileManager;

// ---------------------------------------------------------------------------------------------
// A holder of one reference; the only way the program keeps runtime objects.
template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  TComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already owns.
  static TComPtr Attach(T* p) {
    TComPtr r;
    r.FPtr = p;
    return r;
  }
  TComPtr(const TComPtr& o) : FPtr(o.FPtr) {
    if (FPtr) FPtr->AddRef();
  }
  TComPtr(TComPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  TComPtr& operator=(TComPtr o) noexcept {
    std::swap(FPtr, o.FPtr);
    return *this;
  }
  ~TComPtr() { Reset(); }

  void Reset() {
    if (T* p = std::exchange(FPtr, nullptr)) p->Release();
  }
  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  // For out parameters: releases what is held and hands out the slot.
  T** Put() {
    Reset();
    return &FPtr;
  }
  template <class U>
  HRESULT As(const IID& iid, TComPtr<U>& out) const {
    if (!FPtr) return E_POINTER;
    return FPtr->QueryInterface(iid, reinterpret_cast<void**>(out.Put()));
  }

 private:
  T* FPtr = nullptr;
};

// Reference counting shared by the objects of both sides. Derived classes implement
// QueryInterface through QueryOne; Release frees the object at zero.
template <class... Interfaces>
class TRefCounted : public Interfaces... {
 public:
  ULONG AddRef() override { return ++FRefs; }
  ULONG Release() override {
    const ULONG left = --FRefs;
    if (left == 0) delete this;  // COM lifetime: the last reference ends the object
    return left;
  }

 protected:
  TRefCounted() = default;
  virtual ~TRefCounted() = default;

 private:
  std::atomic<ULONG> FRefs{1};
};

}  // namespace zelvo

// Entry points of libwmvcore.so, resolved by name. Every object handed out carries one
// reference for the caller.
extern "C" {
zelvo::HRESULT WMCreateSyncReader(zelvo::IUnknown* pUnkCert, zelvo::DWORD dwRights,
                                  zelvo::IWMSyncReader** ppSyncReader);
zelvo::HRESULT WMCreateWriter(zelvo::IUnknown* pUnkCert, zelvo::IWMWriter** ppWriter);
zelvo::HRESULT WMCreateWriterFileSink(zelvo::IWMWriterFileSink** ppSink);
zelvo::HRESULT WMCreateProfileManager(zelvo::IWMProfileManager** ppProfileManager);
zelvo::HRESULT WMCreateReader(zelvo::IUnknown* pUnkCert, zelvo::DWORD dwRights,
                              zelvo::IWMReader** ppReader);
zelvo::HRESULT WMCreateWriterNetworkSink(zelvo::IWMWriterNetworkSink** ppSink);
}
