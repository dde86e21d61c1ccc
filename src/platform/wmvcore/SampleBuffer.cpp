/*
 * Wraps a moved-in byte vector as an INSSBuffer. The vector's size is the fixed maximum length,
 * and the current length starts equal to it.
 */
#include "SampleBuffer.h"

namespace zelvo::wmv {

TSampleBuffer::TSampleBuffer(std::vector<uint8_t>&& Data)
    : FData(std::move(Data)), FLength(static_cast<DWORD>(FData.size())) {}

TComPtr<TSampleBuffer> TSampleBuffer::Create(std::vector<uint8_t>&& Data) {
  return TComPtr<TSampleBuffer>::Attach(new TSampleBuffer(std::move(Data)));  // owned by the result
}

HRESULT TSampleBuffer::QueryInterface(const IID& riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_INSSBuffer) {
    *ppvObject = static_cast<INSSBuffer*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

HRESULT TSampleBuffer::GetLength(DWORD* pdwLength) {
  if (pdwLength == nullptr) return E_POINTER;
  *pdwLength = FLength;
  return S_OK;
}

// The length may only move within the vector's size. It cannot grow past the size given at
// creation, and the bytes beyond it stay allocated.
HRESULT TSampleBuffer::SetLength(DWORD dwLength) {
  if (dwLength > FData.size()) return E_INVALIDARG;
  FLength = dwLength;
  return S_OK;
}

HRESULT TSampleBuffer::GetMaxLength(DWORD* pdwLength) {
  if (pdwLength == nullptr) return E_POINTER;
  *pdwLength = static_cast<DWORD>(FData.size());
  return S_OK;
}

// The pointer is into the vector and stays valid while the buffer lives, since nothing here
// resizes the vector.
HRESULT TSampleBuffer::GetBuffer(BYTE** ppdwBuffer) {
  if (ppdwBuffer == nullptr) return E_POINTER;
  *ppdwBuffer = FData.data();
  return S_OK;
}

HRESULT TSampleBuffer::GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) {
  if (ppdwBuffer == nullptr || pdwLength == nullptr) return E_POINTER;
  *ppdwBuffer = FData.data();
  *pdwLength = FLength;
  return S_OK;
}

}  // namespace zelvo::wmv
