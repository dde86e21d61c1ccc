#pragma once
#include "Au_Classes.h"
#include "wmfintf.h"

namespace zelvo {

// Presents a pipeline stream to the runtime as an IStream. The stream is not owned.
// Failures are reported as -1; no exception leaves a method.
class TAudioStream final : public TRefCounted<IStream> {
 public:
  static TComPtr<TAudioStream> Create();
  void AssignStream(TStream* Stream) { FStream = Stream; }

  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  // Moves the stream; the new position is not reported.
  HRESULT Seek(int64_t dlibMove, DWORD dwOrigin, uint64_t* plibNewPosition) override;
  HRESULT SetSize(uint64_t libNewSize) override;
  HRESULT CopyTo(IStream* pstm, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) override;
  HRESULT Commit(DWORD grfCommitFlags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(uint64_t libOffset, uint64_t cb, DWORD dwLockType) override;
  HRESULT UnlockRegion(uint64_t libOffset, uint64_t cb, DWORD dwLockType) override;
  // Fills the size and the supported locks (none); other fields are left as they are.
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT Clone(IStream** ppstm) override;

 private:
  TAudioStream() = default;
  TStream* FStream = nullptr;
};

}  // namespace zelvo
