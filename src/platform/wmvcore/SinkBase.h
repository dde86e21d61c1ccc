#pragma once
#include <mutex>
#include <vector>

#include "wmvwriter.h"

namespace zelvo::wmv {

// What a writer needs of the sinks of this runtime: the ASF bytes of its muxer, written in
// order, with a move back to the start for the final header where the sink allows it.
// Internal to the runtime: a sink of another making does not answer this identifier.
inline constexpr GUID IID_IWMVByteTarget = {0x5A3E0C11, 0x7B42, 0x4C9E, {0x9A, 0x61, 0x2F, 0x0D, 0x44, 0x8B, 0x17, 0xC3}};
struct IWMVByteTarget : IUnknown {
  // Seekable targets get a file ("asf"); the others a live stream ("asf_stream").
  virtual bool Seekable() = 0;
  virtual HRESULT BeginBytes() = 0;
  virtual HRESULT WriteBytes(const BYTE* Data, DWORD Count) = 0;
  virtual HRESULT SeekBytes(int64_t Offset) = 0;
  virtual HRESULT EndBytes() = 0;

 protected:
  ~IWMVByteTarget() = default;
};

// The status callbacks registered with a sink, told from whichever thread notices.
class TCallbackList {
 public:
  HRESULT Advise(IWMStatusCallback* Callback, void* Context);
  HRESULT Unadvise(IWMStatusCallback* Callback, void* Context);
  void Notify(WMT_STATUS Status, HRESULT Result);
  void Clear();

 private:
  struct TEntry {
    TComPtr<IWMStatusCallback> Callback;
    void* Context;
  };
  std::mutex FLock;
  std::vector<TEntry> FEntries;
};

}  // namespace zelvo::wmv
