#pragma once
#include <string>

#include "SinkBase.h"

namespace zelvo::wmv {

// Writes the writer's ASF into a file; its header is completed at the end. A failed write
// is told to the registered callbacks as WMT_ERROR.
class TFileSink final : public TRefCounted<IWMWriterFileSink, IWMRegisterCallback, IWMVByteTarget> {
 public:
  static TComPtr<IWMWriterFileSink> Create();

  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;
  HRESULT OnHeader(INSSBuffer* pHeader) override;
  HRESULT IsRealTime(BOOL* pfRealTime) override;
  HRESULT AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) override;
  HRESULT OnDataUnit(INSSBuffer* pDataUnit) override;
  HRESULT OnEndWriting() override;
  HRESULT Open(LPCWSTR pwszFilename) override;
  HRESULT Advise(IWMStatusCallback* pCallback, void* pvContext) override;
  HRESULT Unadvise(IWMStatusCallback* pCallback, void* pvContext) override;
  bool Seekable() override { return true; }
  HRESULT BeginBytes() override;
  HRESULT WriteBytes(const BYTE* Data, DWORD Count) override;
  HRESULT SeekBytes(int64_t Offset) override;
  HRESULT EndBytes() override;

 private:
  TFileSink() = default;
  ~TFileSink() override;
  HRESULT Fail(HRESULT Result);
  HRESULT AppendBuffer(INSSBuffer* Buffer);

  std::mutex FLock;
  int FFd = -1;
  TCallbackList FCallbacks;
};

}  // namespace zelvo::wmv
