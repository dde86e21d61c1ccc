#pragma once
#include <netinet/in.h>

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
// and then the data chunks as they are written. Listens on every address, IPv6 and IPv4,
// unless told one. The port is outside input, so everything a peer can make it do is
// bounded: connections (in all and per address), streaming clients, request size and time,
// what is read of a client (its request, nothing after it), and what is queued for clients
// that do not read (per client and in all; such clients are dropped).
//
// Threads: the server thread alone accepts, reads, sends and closes client sockets; the
// writer's thread only queues chunks (and marks clients to drop) under the lock.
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
  HRESULT SetListenAddress(LPCWSTR pwszAddress) override;
  HRESULT GetListenAddress(LPWSTR pwszAddress, DWORD* pcchAddress, DWORD* pdwPort) override;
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

  using TClock = std::chrono::steady_clock;
  struct TClient {
    int Fd = -1;
    in6_addr Address{};  // IPv4 peers as IPv4-mapped addresses
    uint16_t Port = 0;
    std::string Request;     // the server thread's alone, as is the flag
    bool RequestComplete = false;  // nothing more is read
    bool Answered = false;   // the request was answered
    bool Streaming = false;  // takes the data chunks
    bool CloseWhenSent = false;
    bool Drop = false;       // to be closed by the server thread
    std::string Out;         // bytes still to send
    size_t OutPos = 0;
    TClock::time_point Accepted;
    TClock::time_point LastSent;  // when its queue last moved (or was empty)
    size_t Pending() const { return Out.size() - OutPos; }
  };
  struct TEvents {
    int Connected = 0;
    int Disconnected = 0;
  };

  void Serve();
  void AcceptClients(TEvents& Events);
  // Reads what there is of a request (without the lock); false when the client is to go.
  static bool ReadRequest(TClient& Client);
  // Answers a complete request once it can be answered.
  void Answer(TClient& Client, TEvents& Events);
  bool SendQueued(TClient& Client, TClock::time_point Now);
  void DropClient(size_t Index, TEvents& Events);
  // Marks the client to go and frees its queue at once.
  static void Abandon(TClient& Client);
  // Drops whole clients, the largest queue first, until the queues fit their total bound.
  void BoundQueues();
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
  std::string FBindAddress;  // "" for every address
  std::string FListenAddress;  // numeric, once open
  DWORD FPort = 0;
  DWORD FMaxClients = 0;
  bool FEnded = false;
  std::string FParse;   // writer bytes not yet split into chunks
  std::string FHeader;  // the "$H" chunk
  // The data chunks of the last moments, for a player that joins to start with at once.
  std::deque<std::pair<TClock::time_point, std::string>> FRecent;
  size_t FRecentBytes = 0;
  std::vector<std::unique_ptr<TClient>> FClients;
  uint32_t FNextClientId = 1;
  TCallbackList FCallbacks;
};

}  // namespace zelvo::wmv
