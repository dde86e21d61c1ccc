/*
 * Writes the writer's ASF output into one file descriptor that Open creates: the header and each
 * data unit are appended through WriteBytes, SeekBytes repositions the file, and EndBytes syncs
 * and closes it. FLock guards FFd, and every byte operation is refused with NS_E_NOT_CONFIGURED
 * until Open has succeeded. Each failed write, seek or close is both returned and passed to the
 * registered callbacks as WMT_ERROR, after the lock has been released.
 */
#include "FileSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "MediaType.h"
#include "SampleBuffer.h"

namespace zelvo::wmv {

namespace {

// The system's error as a result code (as HRESULT_FROM_WIN32 does for Windows errors).
HRESULT FromErrno(int error) {
  // Keeps the low 16 bits of errno under the Win32 facility; errno 13 gives 0x8007000D.
  return static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

}  // namespace

TComPtr<IWMWriterFileSink> TFileSink::Create() {
  return TComPtr<IWMWriterFileSink>::Attach(new TFileSink());  // owned by the result
}

TFileSink::~TFileSink() {
  if (FFd >= 0) ::close(FFd);
}

HRESULT TFileSink::QueryInterface(const IID& riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IWMWriterSink || riid == IID_IWMWriterFileSink) {
    *ppvObject = static_cast<IWMWriterFileSink*>(this);
  } else if (riid == IID_IWMRegisterCallback) {
    *ppvObject = static_cast<IWMRegisterCallback*>(this);
  } else if (riid == IID_IWMVByteTarget) {
    *ppvObject = static_cast<IWMVByteTarget*>(this);
  } else {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT TFileSink::Open(LPCWSTR pwszFilename) {
  if (pwszFilename == nullptr) return E_POINTER;
  const std::string path = Utf16ToUtf8(WideText(pwszFilename));
  if (path.empty()) return E_INVALIDARG;
  std::lock_guard lock(FLock);
  // A second Open on a sink that still holds a file is refused rather than leaking the first
  // descriptor.
  if (FFd >= 0) return NS_E_INVALID_REQUEST;
  // An existing file is truncated to zero length, and a symbolic link as the last path component
  // makes open fail; the 0666 mode is further reduced by the process umask.
  FFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  return FFd >= 0 ? S_OK : FromErrno(errno);
}

HRESULT TFileSink::Fail(HRESULT Result) {
  FCallbacks.Notify(WMT_ERROR, Result);
  return Result;
}

HRESULT TFileSink::BeginBytes() {
  std::lock_guard lock(FLock);
  if (FFd < 0) return NS_E_NOT_CONFIGURED;
  return S_OK;
}

HRESULT TFileSink::WriteBytes(const BYTE* Data, DWORD Count) {
  HRESULT result = S_OK;
  {
    std::lock_guard lock(FLock);
    if (FFd < 0) return NS_E_NOT_CONFIGURED;
    // write may take only part of the buffer, so the loop advances Data and retries until Count
    // reaches zero; EINTR retries without advancing.
    while (Count > 0) {
      const ssize_t n = ::write(FFd, Data, Count);
      if (n < 0 && errno == EINTR) continue;
      // A zero return would loop forever, so it is reported as ENOSPC.
      if (n <= 0) {
        result = FromErrno(n < 0 ? errno : ENOSPC);
        break;
      }
      Data += n;
      Count -= static_cast<DWORD>(n);
    }
  }
  // Fail runs outside the lock, so a callback that calls back into this sink does not block on
  // FLock.
  return Failed(result) ? Fail(result) : S_OK;
}

HRESULT TFileSink::SeekBytes(int64_t Offset) {
  HRESULT result = S_OK;
  {
    std::lock_guard lock(FLock);
    if (FFd < 0) return NS_E_NOT_CONFIGURED;
    if (::lseek(FFd, Offset, SEEK_SET) < 0) result = FromErrno(errno);
  }
  return Failed(result) ? Fail(result) : S_OK;
}

HRESULT TFileSink::EndBytes() {
  HRESULT result = S_OK;
  {
    std::lock_guard lock(FLock);
    if (FFd < 0) return S_OK;
    // The data must be on the device before the file counts as written.
    if (::fsync(FFd) != 0 && errno != EINVAL && errno != EROFS) result = FromErrno(errno);
    // A close error is kept only when fsync succeeded, so the first failure is the one reported;
    // FFd is reset either way, so the descriptor is never closed twice.
    if (::close(FFd) != 0 && Succeeded(result) && errno != EINTR) result = FromErrno(errno);
    FFd = -1;
  }
  return Failed(result) ? Fail(result) : S_OK;
}

HRESULT TFileSink::AppendBuffer(INSSBuffer* Buffer) {
  if (Buffer == nullptr) return E_POINTER;
  BYTE* data = nullptr;
  DWORD length = 0;
  // A buffer whose bytes cannot be obtained is reported as bad input, not passed on as the
  // buffer's own code.
  if (Failed(Buffer->GetBufferAndLength(&data, &length))) return E_INVALIDARG;
  return WriteBytes(data, length);
}

HRESULT TFileSink::OnHeader(INSSBuffer* pHeader) { return AppendBuffer(pHeader); }
HRESULT TFileSink::OnDataUnit(INSSBuffer* pDataUnit) { return AppendBuffer(pDataUnit); }
HRESULT TFileSink::OnEndWriting() { return EndBytes(); }

HRESULT TFileSink::IsRealTime(BOOL* pfRealTime) {
  if (pfRealTime == nullptr) return E_POINTER;
  *pfRealTime = 0;
  return S_OK;
}

HRESULT TFileSink::AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) {
  if (ppDataUnit == nullptr) return E_POINTER;
  TComPtr<TSampleBuffer> buffer = TSampleBuffer::Create(std::vector<uint8_t>(cbDataUnit));
  // The extra reference survives the TComPtr's release at scope end, so the caller receives the
  // buffer holding one reference it must release.
  buffer->AddRef();
  *ppDataUnit = buffer.Get();
  return S_OK;
}

HRESULT TFileSink::Advise(IWMStatusCallback* pCallback, void* pvContext) {
  return FCallbacks.Advise(pCallback, pvContext);
}
HRESULT TFileSink::Unadvise(IWMStatusCallback* pCallback, void* pvContext) {
  return FCallbacks.Unadvise(pCallback, pvContext);
}

}  // namespace zelvo::wmv
