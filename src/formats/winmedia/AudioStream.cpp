/*
 * Adapts a pipeline TStream to the runtime's IStream interface. Read, Write, Seek, SetSize and
 * Stat are carried out on the assigned stream and turn its exceptions into kFailure, while every
 * other IStream operation fails at once. A stream has to be given with AssignStream first; until
 * then, every call that needs it fails.
 */
#include "AudioStream.h"

#include <exception>

namespace zelvo {

namespace {
// A negative HRESULT, so COM's failure tests treat it as a failure.
constexpr HRESULT kFailure = -1;
}

TComPtr<TAudioStream> TAudioStream::Create() {
  return TComPtr<TAudioStream>::Attach(new TAudioStream());  // owned by the result
}

HRESULT TAudioStream::QueryInterface(const IID& riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IStream) {
    *ppvObject = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

HRESULT TAudioStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  int64_t n = 0;
  if (FStream != nullptr && pv != nullptr) {
    try {
      n = FStream->Read(pv, cb);
    } catch (const std::exception&) {
      n = 0;  // a read error ends the data as far as the runtime is concerned
    }
  }
  if (n < 0) n = 0;
  if (pcbRead != nullptr) *pcbRead = static_cast<ULONG>(n);
  // Zero bytes counts as failure, so the runtime sees the end of the data and a read error the
  // same way.
  return n > 0 ? S_OK : kFailure;
}

HRESULT TAudioStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  int64_t n = 0;
  if (FStream != nullptr && pv != nullptr) {
    try {
      n = FStream->Write(pv, cb);
    } catch (const std::exception&) {
      n = 0;
    }
  }
  if (n < 0) n = 0;
  if (pcbWritten != nullptr) *pcbWritten = static_cast<ULONG>(n);
  return n > 0 ? S_OK : kFailure;
}

HRESULT TAudioStream::Seek(int64_t dlibMove, DWORD dwOrigin, uint64_t*) {
  if (FStream == nullptr) return kFailure;
  TSeekOrigin origin;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: origin = TSeekOrigin::soBeginning; break;
    case STREAM_SEEK_CUR: origin = TSeekOrigin::soCurrent; break;
    case STREAM_SEEK_END: origin = TSeekOrigin::soEnd; break;
    default: return kFailure;
  }
  try {
    FStream->Seek(dlibMove, origin);
  } catch (const std::exception&) {
    return kFailure;  // a stream that cannot move must not pass for one that did
  }
  return S_OK;
}

HRESULT TAudioStream::SetSize(uint64_t libNewSize) {
  if (FStream == nullptr) return kFailure;
  try {
    // Only moves the position to libNewSize; the stream's length is not changed here.
    FStream->Seek(static_cast<int64_t>(libNewSize), TSeekOrigin::soBeginning);
  } catch (const std::exception&) {
    return kFailure;
  }
  return S_OK;
}

// These operations are not supported and fail without touching their arguments.
HRESULT TAudioStream::CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) { return kFailure; }
HRESULT TAudioStream::Commit(DWORD) { return kFailure; }
HRESULT TAudioStream::Revert() { return kFailure; }
HRESULT TAudioStream::LockRegion(uint64_t, uint64_t, DWORD) { return kFailure; }
HRESULT TAudioStream::UnlockRegion(uint64_t, uint64_t, DWORD) { return kFailure; }

HRESULT TAudioStream::Stat(STATSTG* pstatstg, DWORD) {
  if (pstatstg == nullptr || FStream == nullptr) return kFailure;
  try {
    // Size may throw, and that is reported as kFailure like the other errors.
    pstatstg->cbSize = static_cast<uint64_t>(FStream->Size());
  } catch (const std::exception&) {
    return kFailure;
  }
  pstatstg->grfLocksSupported = 0;
  return S_OK;
}

HRESULT TAudioStream::Clone(IStream** ppstm) {
  // The output is cleared so the caller is not left holding an old pointer.
  if (ppstm != nullptr) *ppstm = nullptr;
  return kFailure;
}

}  // namespace zelvo
