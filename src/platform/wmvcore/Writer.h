#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MediaType.h"
#include "ProfileManager.h"
#include "SinkBase.h"
#include "wmvwriter.h"

struct AVCodecContext;
struct AVAudioFifo;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace zelvo::wmv {

// One input's media type, as the writer hands it out and takes it back.
class TInputMediaProps final : public TRefCounted<IWMInputMediaProps> {
 public:
  static TComPtr<TInputMediaProps> Create(const TMediaType& Type);

  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;
  HRESULT GetType(GUID* pguidType) override;
  HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override;
  HRESULT SetMediaType(const WM_MEDIA_TYPE* pType) override;
  HRESULT GetConnectionName(LPWSTR pwszName, WORD* pcchName) override;
  HRESULT GetGroupName(LPWSTR pwszName, WORD* pcchName) override;

  const TMediaType& MediaType() const { return FType; }

 private:
  TInputMediaProps() = default;
  TMediaType FType;
};

// The writer over FFmpeg: one audio stream, encoded with wmav2 or wmav1 as its profile
// says, from PCM of any integer layout (converted and resampled as needed), into ASF for
// every sink added. The object is also the writer's IWMWriterAdvanced, IWMHeaderInfo (the
// file attributes) and IWMVWriterFailure (why a call failed).
class TWriter final : public TRefCounted<IWMWriter, IWMWriterAdvanced, IWMHeaderInfo, IWMVWriterFailure> {
 public:
  static TComPtr<IWMWriter> Create();

  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;

  // IWMWriter
  HRESULT SetProfile(IWMProfile* pProfile) override;
  HRESULT SetOutputFilename(LPCWSTR pwszFilename) override;
  HRESULT GetInputCount(DWORD* pcInputs) override;
  HRESULT GetInputProps(DWORD dwInputNum, IWMInputMediaProps** ppInput) override;
  HRESULT SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) override;
  HRESULT GetInputFormatCount(DWORD dwInputNumber, DWORD* pcFormats) override;
  HRESULT GetInputFormat(DWORD dwInputNumber, DWORD dwFormatNumber,
                         IWMInputMediaProps** pProps) override;
  HRESULT BeginWriting() override;
  HRESULT EndWriting() override;
  HRESULT AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) override;
  HRESULT WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD dwFlags,
                      INSSBuffer* pSample) override;
  HRESULT Flush() override;

  // IWMWriterAdvanced
  HRESULT GetSinkCount(DWORD* pcSinks) override;
  HRESULT GetSink(DWORD dwSinkNum, IWMWriterSink** ppSink) override;
  HRESULT AddSink(IWMWriterSink* pSink) override;
  HRESULT RemoveSink(IWMWriterSink* pSink) override;
  HRESULT RemoveAllSinks() override;
  HRESULT SetLiveSource(BOOL fIsLiveSource) override;
  HRESULT IsRealTime(BOOL* pfRealTime) override;

  // IWMHeaderInfo
  HRESULT GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) override;
  HRESULT GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, LPWSTR pwszName, WORD* pcchNameLen,
                              WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) override;
  HRESULT GetAttributeByName(WORD* pwStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType,
                             BYTE* pValue, WORD* pcbLength) override;
  HRESULT SetAttribute(WORD wStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type,
                       const BYTE* pValue, WORD cbLength) override;

  // IWMVWriterFailure
  HRESULT GetFailureText(char* pszText, DWORD* pcchText) override;

 private:
  TWriter() = default;
  ~TWriter() override;

  struct TAttributeValue {
    std::u16string Name;
    WMT_ATTR_DATATYPE Type;
    std::vector<uint8_t> Value;
  };
  struct TMuxer;

  HRESULT StartEncoding();
  HRESULT EncodeQueued(bool Final);
  HRESULT SendSilence();
  HRESULT SendFrame(AVFrame* Frame);
  HRESULT MuxPacket(AVPacket* Packet);
  // Hands the blocks a file's muxer holds to it as one media object.
  HRESULT FlushObject(TMuxer& Mux);
  HRESULT WriteObject(TMuxer& Mux, uint8_t* Data, int Size, int64_t Pts, int64_t Duration,
                      int Flags);
  HRESULT FinishEncoding();
  void FreeEncoding();
  // Removes the sink BeginWriting made for SetOutputFilename.
  void DropOwnSink();
  // Keeps why a call fails, for GetFailureText, and returns its result.
  HRESULT Fail(HRESULT Result, std::string Text);
  HRESULT FailFFmpeg(HRESULT Result, const char* What, int Error);
  // Waits until a paced sample is due (outside the lock).
  void Pace(QWORD SampleTime);

  std::mutex FLock;
  TComPtr<TStreamConfig> FStream;
  TMediaType FInput;  // PCM the caller writes
  std::u16string FOutputFile;
  bool FOwnSink = false;
  bool FLiveSource = false;
  std::vector<TComPtr<IWMWriterSink>> FSinks;
  std::vector<TAttributeValue> FAttributes;
  std::string FFailure;  // why the last failed call failed, "" when its result says all

  // While writing.
  bool FWriting = false;
  int FInBits = 16, FInChannels = 2, FInRate = 44100;
  bool FInFloat = false;
  std::vector<uint8_t> FCarry;  // a partial frame left by the last sample
  std::vector<uint8_t> FWide;   // 24-bit samples widened to 32 bits
  AVCodecContext* FEncoder = nullptr;
  SwrContext* FSwr = nullptr;
  AVAudioFifo* FFifo = nullptr;
  AVFrame* FFrame = nullptr;
  AVPacket* FPacket = nullptr;
  std::vector<std::unique_ptr<TMuxer>> FMuxers;
  int64_t FNextPts = 0;
  bool FPaced = false;  // a real-time sink fed from a source that is not live
  bool FPaceStarted = false;
  std::chrono::steady_clock::time_point FPaceStart;  // the clock at time stamp 0
};

}  // namespace zelvo::wmv
