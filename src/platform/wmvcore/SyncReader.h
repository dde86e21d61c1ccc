/*
 * Declares the reader that opens a file or an IStream through FFmpeg and serves its samples and
 * header attributes from a single reference-counted object that answers to both IWMSyncReader and
 * IWMHeaderInfo. One mutex serialises every caller. The open input is held as a stream wrapper and
 * an FFmpeg format context. Beside them sit a list of outputs, each tied to a stream index with an
 * optional audio decoder, and the file's attribute list.
 */
#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "Attributes.h"
#include "AudioDecoder.h"
#include "MediaProps.h"
#include "StreamIO.h"
#include "wmvcore.h"

// A forward declaration keeps FFmpeg's headers out of every file that includes this one, since the
// class holds only a pointer to it.
struct AVFormatContext;

namespace zelvo::wmv {

// The synchronous reader over FFmpeg. Reads ASF (every WMA codec FFmpeg decodes) and MP3
// from an IStream; one output per media stream, audio outputs hand out PCM. The object is
// also the file's IWMHeaderInfo.
class TSyncReader final : public TRefCounted<IWMSyncReader, IWMHeaderInfo> {
 public:
  // The only way to get an instance, because the constructor is private.
  static TComPtr<IWMSyncReader> Create();

  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;

  // IWMSyncReader
  HRESULT Open(LPCWSTR pwszFilename) override;
  HRESULT Close() override;
  HRESULT SetRange(QWORD cnsStartTime, LONGLONG cnsDuration) override;
  HRESULT GetNextSample(WORD wStreamNum, INSSBuffer** ppSample, QWORD* pcnsSampleTime,
                        QWORD* pcnsDuration, DWORD* pdwFlags, DWORD* pdwOutputNum,
                        WORD* pwStreamNum) override;
  HRESULT SetReadStreamSamples(WORD wStreamNum, BOOL fCompressed) override;
  HRESULT GetReadStreamSamples(WORD wStreamNum, BOOL* pfCompressed) override;
  HRESULT GetOutputSetting(DWORD dwOutputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType,
                           BYTE* pValue, WORD* pcbLength) override;
  HRESULT SetOutputSetting(DWORD dwOutputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type,
                           const BYTE* pValue, WORD cbLength) override;
  HRESULT GetOutputCount(DWORD* pcOutputs) override;
  HRESULT GetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps** ppOutput) override;
  HRESULT SetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps* pOutput) override;
  HRESULT GetOutputFormatCount(DWORD dwOutputNum, DWORD* pcFormats) override;
  HRESULT GetOutputFormat(DWORD dwOutputNum, DWORD dwFormatNum,
                          IWMOutputMediaProps** ppProps) override;
  HRESULT GetOutputNumberForStream(WORD wStreamNum, DWORD* pdwOutputNum) override;
  HRESULT GetStreamNumberForOutput(DWORD dwOutputNum, WORD* pwStreamNum) override;
  HRESULT GetMaxOutputSampleSize(DWORD dwOutput, DWORD* pcbMax) override;
  HRESULT OpenStream(IStream* pStream) override;

  // IWMHeaderInfo
  HRESULT GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) override;
  HRESULT GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, LPWSTR pwszName, WORD* pcchNameLen,
                              WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) override;
  HRESULT GetAttributeByName(WORD* pwStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType,
                             BYTE* pValue, WORD* pcbLength) override;
  HRESULT SetAttribute(WORD wStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type,
                       const BYTE* pValue, WORD cbLength) override;

 private:
  // Private construction and destruction mean callers can neither build the object directly nor
  // delete it.
  TSyncReader() = default;
  ~TSyncReader() override;

  struct TOutput {
    // Defaults to -1, which is never a valid FFmpeg stream index.
    int StreamIndex = -1;
    std::unique_ptr<TAudioDecoder> Decoder;  // audio outputs FFmpeg decodes
    // Discrete and SpeakerConfig start off and zero for every new output.
    bool Discrete = false;
    DWORD SpeakerConfig = 0;
  };

  void CloseLocked();
  TOutput* AudioOutput(DWORD Output);
  std::vector<TPcmFormat> OfferedFormats(const TOutput& Output) const;

  std::mutex FLock;  // one caller at a time
  std::unique_ptr<TStreamIO> FIO;
  AVFormatContext* FFormat = nullptr;
  std::vector<TOutput> FOutputs;
  std::vector<TAttribute> FAttributes;
};

}  // namespace zelvo::wmv
