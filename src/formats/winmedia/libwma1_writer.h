#pragma once
// The writing side of the procedural layer over the Windows Media runtime: a writer towards
// a file or a network sink (codec and format lists, a one-stream audio profile chosen by
// index or by request, attributes, PCM with time stamps, closing; the network sink's URL
// and clients) and the status callbacks that forward the runtime's notifications to the
// owning component. Plain routines on a record that the owning component keeps; no locks
// (one thread uses a record at a time).
#include <cstdint>
#include <string>
#include <vector>

#include "Component.h"
#include "WMVCoreLibrary.h"
#include "wmfintf.h"

namespace zelvo {

using TNotifyProc = void (*)(TComponent* Dest);
using TErrorNotifyProc = void (*)(TComponent* Dest, uint32_t Reason);

struct wma_writer {
  TComponent* Owner = nullptr;
  TComPtr<IWMWriter> writer;
  TComPtr<INSSBuffer> buffer;
  uint32_t input = 0;
  uint32_t BytesPerSecond = 0;
  int64_t TotalTime = 0;  // 100-ns units
  bool Initialized = false;
  TComPtr<IWMWriterFileSink> file_sink;
  TComPtr<IWMWriterNetworkSink> network_sink;
  TComPtr<IWMStatusCallback> StatusCallback;
  TComPtr<IWMStatusCallback> ErrorCallback;
  TNotifyProc OnConnected = nullptr;
  TNotifyProc OnDisconnected = nullptr;
  TErrorNotifyProc OnError = nullptr;
  HRESULT EndResult = S_OK;  // what the runtime answered when the last writing ended
  std::string EndCause;      // why, in words ("" when it ended well or says nothing more)
  HRESULT ErrorResult = S_OK;  // the result the runtime's last error notification carried
};
using pwma_writer = wma_writer*;

// The runtime's status notifications for a writer: client connects and disconnects
// (network writer) and errors (file writer), forwarded through the record that created the
// callback. They run on threads of the runtime.
class TWMCallbackBase : public TRefCounted<IWMStatusCallback> {
 public:
  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;

 protected:
  explicit TWMCallbackBase(pwma_writer Writer) : FWriter(Writer) {}
  pwma_writer FWriter;
};

class TWMStatusCallback final : public TWMCallbackBase {
 public:
  static TComPtr<IWMStatusCallback> Create(pwma_writer Writer);
  HRESULT OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE dwType, BYTE* pValue,
                   void* pvContext) override;

 private:
  using TWMCallbackBase::TWMCallbackBase;
};

class TWMErrorCallback final : public TWMCallbackBase {
 public:
  static TComPtr<IWMStatusCallback> Create(pwma_writer Writer);
  HRESULT OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE dwType, BYTE* pValue,
                   void* pvContext) override;

 private:
  using TWMCallbackBase::TWMCallbackBase;
};

void wma_writer_open_file(wma_writer& w, const std::u16string& file_name, TComponent* owner,
                          TErrorNotifyProc on_error);
// max_clients 0 sets no maximum (the runtime then applies its own bound). listen_address
// "" listens on every address (IPv6 and IPv4), else on the numeric address given.
void wma_writer_open_network(wma_writer& w, uint32_t port, uint32_t max_clients, TComponent* owner,
                             TNotifyProc on_connected, TNotifyProc on_disconnected,
                             TErrorNotifyProc on_error, const std::u16string& listen_address = {});
// A live source is written as it comes; otherwise (the default) the runtime paces a network
// writer at the sound's own speed by the samples' time stamps. Before wma_writer_begin.
void wma_writer_set_live_source(wma_writer& w, bool live);
// Lets every client of a network writer go now.
void wma_writer_disconnect(wma_writer& w);
// Where an open network writer listens: numeric address ("::" for every address) and port.
bool wma_writer_listen_address(wma_writer& w, std::u16string& address, uint32_t& port);
// Raises "fff" (plain) when the stream cannot be added; sets no profile for a codec index
// out of range or a refused VBR enumeration.
void wma_writer_set_codec_format(wma_writer& w, uint16_t channels, uint16_t bits_per_sample,
                                 uint32_t sample_rate, BOOL vbr, uint32_t codec_index,
                                 uint32_t format_index);
// Raises "Failed to init codec: " and the reason (plain) when no format matches, "fff" as
// above. A target below 1000 without VBR is in kilobits per second.
void wma_writer_set_target(wma_writer& w, uint16_t channels, uint16_t bits_per_sample,
                           uint32_t sample_rate, bool lossless, bool vbr, uint32_t target);
void wma_writer_set_attribute(wma_writer& w, const char16_t* name, const std::u16string& value);
void wma_writer_begin(wma_writer& w);
void wma_writer_write(wma_writer& w, const void* data, uint32_t bytes);
// Both return whether the runtime completed the target (the layer's callers used to ignore it);
// EndResult keeps the runtime's answer.
bool wma_writer_close_file(wma_writer& w);
bool wma_writer_close_network(wma_writer& w);
std::u16string wma_writer_host_url(wma_writer& w);
// The system's reason a runtime result carries ("No space left on device" for a full disk),
// or "" for a result that names none.
std::string wma_result_cause(HRESULT hr);
// Why a call of the writer failed with hr: the system's reason the result carries, else the
// one the writer gives (FFmpeg's text, a missing encoder), else "".
std::string wma_writer_failure_cause(wma_writer& w, HRESULT hr);
// Why wma_find_format_in found no format for the request: no encoder at all, a mode the
// encoder does not have.
std::string wma_format_refusal_in(IWMCodecInfo3* info, const WAVEFORMATEX& wanted, bool lossless, bool vbr);
uint32_t wma_writer_client_count(wma_writer& w);
// False when there is no network sink or no such client.
bool wma_writer_client_info(wma_writer& w, uint32_t index, uint32_t& address, uint32_t& port);
// The client's address as text (IPv4 dotted, or IPv6); "" when there is no such client.
std::u16string wma_writer_client_address(wma_writer& w, uint32_t index);

inline void wma_writer_set_author(wma_writer& w, const std::u16string& v) { wma_writer_set_attribute(w, u"Author", v); }
inline void wma_writer_set_title(wma_writer& w, const std::u16string& v) { wma_writer_set_attribute(w, u"Title", v); }
inline void wma_writer_set_album(wma_writer& w, const std::u16string& v) { wma_writer_set_attribute(w, u"WM/AlbumTitle", v); }
inline void wma_writer_set_genre(wma_writer& w, const std::u16string& v) { wma_writer_set_attribute(w, u"WM/Genre", v); }
inline void wma_writer_set_year(wma_writer& w, const std::u16string& v) { wma_writer_set_attribute(w, u"WM/Year", v); }
inline void wma_writer_set_copyright(wma_writer& w, const std::u16string& v) { wma_writer_set_attribute(w, u"Copyright", v); }
inline void wma_writer_set_track(wma_writer& w, const std::u16string& v) { wma_writer_set_attribute(w, u"WM/Track", v); }

// Codec enumeration; nothing is appended without the runtime.
void wma_list_codecs(std::vector<std::u16string>& list);
void wma_list_formats(uint32_t codec_index, BOOL vbr, std::vector<std::u16string>& list);
// The format for a wanted PCM shape (channels, rate, bits of `wanted`) and a target: the
// runtime's codecs are passed codec by codec, format by format.
bool wma_find_format(const WAVEFORMATEX& wanted, uint32_t target, bool lossless, bool vbr,
                     TComPtr<IWMStreamConfig>& config);
// The same choice over any codec information (the runtime's, or one a test makes).
bool wma_find_format_in(IWMCodecInfo3* info, const WAVEFORMATEX& wanted, uint32_t target, bool lossless,
                        bool vbr, TComPtr<IWMStreamConfig>& config);

}  // namespace zelvo
