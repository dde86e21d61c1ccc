#pragma once
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SinkBase.h"

namespace zelvo::wmv {

// Serves the writer's ASF as a live stream over HTTP in the framing Windows Media clients
// speak: a request without "xPlayStrm=1" gets the header chunk, one with it gets the header
// and then the data chunks as they are written. The port is outside input, so everything a
// peer can make it do is bounded: connections, streaming clients, request size and time,
// and what is queued for a client that does not read (such a client is dropped).
class TNetworkSink final
    : public TRefCounted<IWMWriterNetworkSink, IWMRegisterCallback, IWMClientConnections2, IWMVByteTarget> {
 public:
  static TComPtr<IWMWriterNetworkSink> Create();

  // Streaming clients served at once when no maximum is set.
  static constexpr DWORD kDefaultMaxClients = 32;

  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;
  HRESULT OnHeader(INSSBuffer* pHeader) override;
  HRESULT IsRealTime(BOOL* pfRealTime) override;
  HRESULT AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) override;
  HRESULT OnDataUnit(INSSBuffer* pDataUnit) override;
  HRESULT OnEndWriting() override;
  HRESULT SetMaximumClients(DWORD dwMaxClients) override;
  HRESULT GetMaximumClients(DWORD* pdwMaxClients) override;
  HRESULT SetNetworkProtocol(DWORD protocol) override;
  HRESULT GetNetworkProtocol(DWORD* pProtocol) override;
  HRESULT GetHostURL(LPWSTR pwszURL, DWORD* pcchURL) override;
  HRESULT Open(DWORD* pdwPortNum) override;
  HRESULT Disconnect() override;
  HRESULT Close() override;
  HRESULT Advise(IWMStatusCallback* pCallback, void* pvContext) override;
  HRESULT Unadvise(IWMStatusCallback* pCallback, void* pvContext) override;
  HRESULT GetClientCount(DWORD* pcClients) override;
  HRESULT GetClientProperties(DWORD dwClientNum, WM_CLIENT_PROPERTIES* pClientProperties) override;
  HRESULT GetClientInfo(DWORD dwClientNum, LPWSTR pwszNetworkAddress, DWORD* pcchNetworkAddress,
                        LPWSTR pwszPort, DWORD* pcchPort) override;
  bool Seekable() override { return false; }
  HRESULT BeginBytes() override;
  HRESULT WriteBytes(const BYTE* Data, DWORD Count) override;
  HRESULT SeekBytes(int64_t Offset) override;
  HRESULT EndBytes() override;

 private:
  TNetworkSink() = default;
  ~TNetworkSink() override;

  struct TClient {
    int Fd = -1;
    uint32_t Address = 0;  // most significant byte first
    uint16_t Port = 0;
    std::string Request;
    bool Answered = false;   // the request was read and answered
    bool Streaming = false;  // takes the data chunks
    bool CloseWhenSent = false;
    std::string Out;         // bytes still to send
    size_t OutPos = 0;
    std::chrono::steady_clock::time_point Accepted;
  };
  struct TEvents {
    int Connected = 0;
    int Disconnected = 0;
  };

  void Serve();
  void AcceptClients(TEvents& Events);
  // false when the client is to be dropped.
  bool ReadRequest(TClient& Client);
  // Answers a complete request once it can be answered.
  void Answer(TClient& Client, TEvents& Events);
  bool SendQueued(TClient& Client);
  void DropClient(size_t Index, TEvents& Events);
  void Tell(const TEvents& Events);
  void Wake();
  void TakeChunks();
  void StopServer();
  size_t StreamingCount() const;

  std::mutex FLock;
  int FListen = -1;
  int FWake[2] = {-1, -1};
  std::thread FServer;
  std::atomic<bool> FStopping{false};
  DWORD FPort = 0;
  DWORD FMaxClients = 0;
  bool FEnded = false;
  std::string FParse;   // writer bytes not yet split into chunks
  std::string FHeader;  // the "$H" chunk
  std::vector<std::unique_ptr<TClient>> FClients;
  uint32_t FNextClientId = 1;
  TCallbackList FCallbacks;
};

}  // namespace zelvo::wmv
