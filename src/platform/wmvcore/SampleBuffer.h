#pragma once
#include <cstdint>
#include <vector>

#include "wmvcore.h"

namespace zelvo::wmv {

// One block of decoded PCM handed to the caller; it owns its bytes.
class TSampleBuffer final : public TRefCounted<INSSBuffer> {
 public:
  static TComPtr<TSampleBuffer> Create(std::vector<uint8_t>&& Data);

  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;
  HRESULT GetLength(DWORD* pdwLength) override;
  HRESULT SetLength(DWORD dwLength) override;
  HRESULT GetMaxLength(DWORD* pdwLength) override;
  HRESULT GetBuffer(BYTE** ppdwBuffer) override;
  HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) override;

 private:
  explicit TSampleBuffer(std::vector<uint8_t>&& Data);
  std::vector<uint8_t> FData;
  DWORD FLength;
};

}  // namespace zelvo::wmv
