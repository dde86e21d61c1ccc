// The C entry points of libwmvcore.so.
#include "FileSink.h"
#include "NetworkSink.h"
#include "ProfileManager.h"
#include "SyncReader.h"
#include "Writer.h"
#include "wmvcore.h"

extern "C" {
#include <libavutil/log.h>
}

#define WMV_EXPORT extern "C" __attribute__((visibility("default")))

using namespace zelvo;

namespace {

// FFmpeg's console messages about damaged input would reach the host program's terminal;
// the runtime reports through its result codes only.
void QuietFFmpeg() {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
}

}  // namespace

WMV_EXPORT HRESULT WMCreateSyncReader(IUnknown*, DWORD, IWMSyncReader** ppSyncReader) {
  if (ppSyncReader == nullptr) return E_POINTER;
  QuietFFmpeg();
  TComPtr<IWMSyncReader> reader = wmv::TSyncReader::Create();
  reader->AddRef();
  *ppSyncReader = reader.Get();
  return S_OK;
}

WMV_EXPORT HRESULT WMCreateWriter(IUnknown*, IWMWriter** ppWriter) {
  if (ppWriter == nullptr) return E_POINTER;
  QuietFFmpeg();
  TComPtr<IWMWriter> writer = wmv::TWriter::Create();
  writer->AddRef();
  *ppWriter = writer.Get();
  return S_OK;
}

WMV_EXPORT HRESULT WMCreateWriterFileSink(IWMWriterFileSink** ppSink) {
  if (ppSink == nullptr) return E_POINTER;
  TComPtr<IWMWriterFileSink> sink = wmv::TFileSink::Create();
  sink->AddRef();
  *ppSink = sink.Get();
  return S_OK;
}

WMV_EXPORT HRESULT WMCreateWriterNetworkSink(IWMWriterNetworkSink** ppSink) {
  if (ppSink == nullptr) return E_POINTER;
  TComPtr<IWMWriterNetworkSink> sink = wmv::TNetworkSink::Create();
  sink->AddRef();
  *ppSink = sink.Get();
  return S_OK;
}

WMV_EXPORT HRESULT WMCreateProfileManager(IWMProfileManager** ppProfileManager) {
  if (ppProfileManager == nullptr) return E_POINTER;
  QuietFFmpeg();
  TComPtr<IWMProfileManager> manager = wmv::TProfileManager::Create();
  manager->AddRef();
  *ppProfileManager = manager.Get();
  return S_OK;
}

// The asynchronous reader is not offered by this build of the runtime.
WMV_EXPORT HRESULT WMCreateReader(IUnknown*, DWORD, IWMReader** ppReader) {
  if (ppReader == nullptr) return E_POINTER;
  *ppReader = nullptr;
  return E_NOTIMPL;
}
