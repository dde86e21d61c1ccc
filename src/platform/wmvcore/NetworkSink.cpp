/*
 * Serves the writer's ASF stream to players over HTTP. The writer's bytes arrive through
 * WriteBytes, OnHeader or OnDataUnit and are split by TakeChunks into framed chunks. The first
 * header chunk is kept for new clients, and data chunks are appended to each streaming client's
 * queue and to a short list of recent chunks. A server thread started by Open polls the wake pipe,
 * the listening socket and every client. It reads requests without the lock, then under FLock
 * answers requests, sends queued bytes, and drops clients that time out, stall or fail. Connect
 * and disconnect counts gather in TEvents and reach the callbacks only after the lock is released.
 * Close or the destructor lets clients drain, then joins the thread.
 */
#include "NetworkSink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "MediaType.h"
#include "SampleBuffer.h"

namespace zelvo::wmv {

namespace {

constexpr size_t kMaxConnections = 64;            // sockets open at once, streaming or not
constexpr size_t kMaxPerAddress = 8;              // of them from one address (an IPv6 /64)
constexpr size_t kMaxRequest = 8 * 1024;          // bytes of one request with its headers
constexpr auto kRequestTime = std::chrono::seconds(10);
constexpr size_t kMaxQueued = 4 * 1024 * 1024;    // unsent bytes before a client is dropped
constexpr size_t kMaxQueuedTotal = 16 * 1024 * 1024;  // of all clients together
constexpr int kSendBuffer = 256 * 1024;           // the kernel's part, per client
// A client whose queue has not moved for this long does not read: it is dropped.
constexpr auto kStallTime = std::chrono::seconds(10);
// At the end, connected clients get this long at most to take the rest of the stream.
constexpr auto kDrainTime = std::chrono::seconds(30);
constexpr uint16_t kHeaderChunk = 0x4824;         // "$H"
// A player that joins gets the data of the last moments first, so it starts at once (and
// one that joins just after the start misses nothing).
constexpr auto kRecentTime = std::chrono::seconds(4);
constexpr size_t kMaxRecent = 1024 * 1024;

// Lowercases ASCII letters only, so the search for xplaystrm=1 ignores case.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The header block ends with an empty line; a null type leaves out Content-Type, and each
// connection carries one response before it closes.
std::string Response(const char* status, const char* type, uint32_t clientId) {
  std::string r = std::string("HTTP/1.0 ") + status + "\r\nServer: Zelvo/1.1\r\nCache-Control: no-cache\r\n";
  if (type != nullptr) r += std::string("Content-Type: ") + type + "\r\n";
  r += "Pragma: no-cache\r\nPragma: client-id=" + std::to_string(clientId) +
       "\r\nPragma: features=\"broadcast\"\r\nConnection: close\r\n\r\n";
  return r;
}

in6_addr MappedAddress(uint32_t HostOrderV4) {
  in6_addr a{};
  a.s6_addr[10] = 0xFF;
  a.s6_addr[11] = 0xFF;
  const uint32_t n = htonl(HostOrderV4);
  std::memcpy(&a.s6_addr[12], &n, 4);
  return a;
}

// The peer's address, IPv4 as IPv4-mapped.
in6_addr PeerAddress(const sockaddr_storage& Addr, uint16_t& Port) {
  if (Addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(Addr);
    Port = ntohs(a.sin6_port);
    return a.sin6_addr;
  }
  const auto& a = reinterpret_cast<const sockaddr_in&>(Addr);
  Port = ntohs(a.sin_port);
  return MappedAddress(ntohl(a.sin_addr.s_addr));
}

// Addresses counted together: one IPv4 address, or one IPv6 /64 (what one host is given).
bool SameSource(const in6_addr& A, const in6_addr& B) {
  // IPv4-mapped addresses compare all 16 bytes, so two IPv4 hosts never count together; other
  // addresses compare their first 8 bytes, the /64 prefix.
  if (IN6_IS_ADDR_V4MAPPED(&A) || IN6_IS_ADDR_V4MAPPED(&B)) return std::memcmp(&A, &B, 16) == 0;
  return std::memcmp(&A, &B, 8) == 0;
}

std::string AddressText(const in6_addr& A) {
  char text[INET6_ADDRSTRLEN] = {};
  if (IN6_IS_ADDR_V4MAPPED(&A)) {
    ::inet_ntop(AF_INET, &A.s6_addr[12], text, sizeof text);
  } else {
    ::inet_ntop(AF_INET6, &A, text, sizeof text);
  }
  return text;
}

}  // namespace

TComPtr<IWMWriterNetworkSink> TNetworkSink::Create() {
  // Attach takes over the object's first reference instead of adding one.
  return TComPtr<IWMWriterNetworkSink>::Attach(new TNetworkSink());  // owned by the result
}

TNetworkSink::~TNetworkSink() { StopServer(); }

HRESULT TNetworkSink::QueryInterface(const IID& riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IWMWriterSink || riid == IID_IWMWriterNetworkSink) {
    *ppvObject = static_cast<IWMWriterNetworkSink*>(this);
  } else if (riid == IID_IWMRegisterCallback) {
    *ppvObject = static_cast<IWMRegisterCallback*>(this);
  } else if (riid == IID_IWMClientConnections || riid == IID_IWMClientConnections2) {
    *ppvObject = static_cast<IWMClientConnections2*>(this);
  } else if (riid == IID_IWMVByteTarget) {
    *ppvObject = static_cast<IWMVByteTarget*>(this);
  } else {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  // A successful query hands the caller its own reference.
  AddRef();
  return S_OK;
}

// ---- settings ----

HRESULT TNetworkSink::SetMaximumClients(DWORD dwMaxClients) {
  std::lock_guard lock(FLock);
  FMaxClients = dwMaxClients;
  return S_OK;
}
HRESULT TNetworkSink::GetMaximumClients(DWORD* pdwMaxClients) {
  if (pdwMaxClients == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  *pdwMaxClients = FMaxClients;
  return S_OK;
}
HRESULT TNetworkSink::SetNetworkProtocol(DWORD protocol) {
  // Only HTTP is offered.
  return protocol == WMT_PROTOCOL_HTTP ? S_OK : E_INVALIDARG;
}
HRESULT TNetworkSink::GetNetworkProtocol(DWORD* pProtocol) {
  if (pProtocol == nullptr) return E_POINTER;
  *pProtocol = WMT_PROTOCOL_HTTP;
  return S_OK;
}

HRESULT TNetworkSink::GetHostURL(LPWSTR pwszURL, DWORD* pcchURL) {
  DWORD port = 0;
  std::string bound;
  {
    std::lock_guard lock(FLock);
    // There is no URL until Open has bound a port.
    if (FListen < 0) return NS_E_NOT_CONFIGURED;
    port = FPort;
    bound = FBindAddress;
  }
  std::string host;
  if (!bound.empty()) {
    host = bound.find(':') != std::string::npos ? "[" + bound + "]" : bound;
  } else {
    char name[256] = {};
    // With no bind address, the URL uses the host name, or localhost when that name cannot be read
    // or is empty.
    host = ::gethostname(name, sizeof(name) - 1) == 0 && name[0] != 0 ? name : "localhost";
  }
  const std::string url = "http://" + host + ":" + std::to_string(port);
  std::u16string wide(url.begin(), url.end());
  return CopyName(wide, pwszURL, pcchURL);
}

HRESULT TNetworkSink::SetListenAddress(LPCWSTR pwszAddress) {
  // Takes at most 64 units; anything beyond ASCII is refused, and an empty text means every
  // address.
  const std::u16string wide = pwszAddress == nullptr ? std::u16string() : WideText(pwszAddress, 64);
  std::string text;
  for (const char16_t c : wide) {
    if (c > 0x7E) return E_INVALIDARG;
    text += static_cast<char>(c);
  }
  if (!text.empty()) {
    in6_addr v6{};
    in_addr v4{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1 && ::inet_pton(AF_INET, text.c_str(), &v4) != 1)
      return E_INVALIDARG;
  }
  std::lock_guard lock(FLock);
  // The address can change only while the sink is closed.
  if (FListen >= 0) return NS_E_INVALID_REQUEST;
  FBindAddress = text;
  return S_OK;
}

HRESULT TNetworkSink::GetListenAddress(LPWSTR pwszAddress, DWORD* pcchAddress, DWORD* pdwPort) {
  std::string address;
  DWORD port = 0;
  {
    std::lock_guard lock(FLock);
    if (FListen < 0) return NS_E_NOT_CONFIGURED;
    address = FListenAddress;
    port = FPort;
  }
  if (pdwPort != nullptr) *pdwPort = port;
  // A null count asks only for the port.
  if (pcchAddress == nullptr) return S_OK;
  return CopyName(std::u16string(address.begin(), address.end()), pwszAddress, pcchAddress);
}

HRESULT TNetworkSink::Open(DWORD* pdwPortNum) {
  if (pdwPortNum == nullptr) return E_POINTER;
  // Port 0 lets the system choose; the bound port is read back by getsockname and returned through
  // *pdwPortNum.
  if (*pdwPortNum > 65535) return E_INVALIDARG;
  std::lock_guard lock(FLock);
  if (FListen >= 0) return NS_E_INVALID_REQUEST;
  const auto port = htons(static_cast<uint16_t>(*pdwPortNum));
  sockaddr_storage addr{};
  socklen_t len = 0;
  in_addr v4{};
  // An IPv4 bind address gets an IPv4 socket; otherwise an IPv6 socket binds the given address, or
  // any address when none was set.
  if (!FBindAddress.empty() && ::inet_pton(AF_INET, FBindAddress.c_str(), &v4) == 1) {
    auto& a = reinterpret_cast<sockaddr_in&>(addr);
    a.sin_family = AF_INET;
    a.sin_addr = v4;
    a.sin_port = port;
    len = sizeof(a);
  } else {
    auto& a = reinterpret_cast<sockaddr_in6&>(addr);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    if (!FBindAddress.empty() && ::inet_pton(AF_INET6, FBindAddress.c_str(), &a.sin6_addr) != 1) return E_INVALIDARG;
    a.sin6_port = port;
    len = sizeof(a);
  }
  int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 && addr.ss_family == AF_INET6 && FBindAddress.empty()) {
    // A system without IPv6 serves every IPv4 address.
    addr = {};
    auto& a = reinterpret_cast<sockaddr_in&>(addr);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = port;
    len = sizeof(a);
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  }
  if (fd < 0) return E_FAIL;
  const int one = 1, zero = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // Every address means IPv4 as well, whatever the system's default for IPv6 sockets.
  if (addr.ss_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero));
  // The listen backlog matches the connection cap. getsockname fills in the chosen port, and the
  // wake pipe is made here, so a failure at any step leaves the sink closed.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, static_cast<int>(kMaxConnections)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return E_FAIL;
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    FPort = ntohs(a.sin6_port);
  } else {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    FPort = ntohs(a.sin_port);
  }
  FListenAddress = text;
  FListen = fd;
  *pdwPortNum = FPort;
  // A reopened sink starts with no header, no partial chunk and no recent history.
  FStopping = false;
  FEnded = false;
  FHeader.clear();
  FParse.clear();
  FRecent.clear();
  FRecentBytes = 0;
  // The thread starts last, because Serve polls FListen and FWake, which are set above.
  FServer = std::thread([this] { Serve(); });
  return S_OK;
}

HRESULT TNetworkSink::Disconnect() {
  {
    std::lock_guard lock(FLock);
    // Clients are only marked and their queues freed here; the server thread closes them on its
    // next pass, which Wake triggers at once.
    for (const auto& c : FClients) Abandon(*c);
  }
  Wake();
  return S_OK;
}

HRESULT TNetworkSink::Close() {
  StopServer();
  return S_OK;
}

void TNetworkSink::StopServer() {
  {
    std::lock_guard lock(FLock);
    if (FListen < 0) return;
    // Once FEnded is set, new players get 503, and streaming clients are closed once their queue
    // is sent.
    FEnded = true;
    for (const auto& c : FClients)
      if (c->Streaming) c->CloseWhenSent = true;
  }
  // Connected players get the rest of the stream (a client that stops reading is dropped
  // by the server thread meanwhile), within a bound.
  const auto deadline = TClock::now() + kDrainTime;
  for (;;) {
    {
      std::lock_guard lock(FLock);
      const bool pending = std::any_of(FClients.begin(), FClients.end(),
                                       [](const auto& c) { return !c->Drop && c->Pending() > 0; });
      // Checked every 10 ms; each Wake makes the server thread try to send again.
      if (!pending || TClock::now() >= deadline) break;
    }
    Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // FStopping is set only after the drain, so Serve keeps sending during it.
  FStopping = true;
  Wake();
  // The join comes before the sockets close, because Serve uses its polled clients without the
  // lock.
  if (FServer.joinable()) FServer.join();
  TEvents events;
  {
    std::lock_guard lock(FLock);
    // Goes backwards so each erase leaves the indexes still to visit unchanged.
    for (size_t i = FClients.size(); i-- > 0;) DropClient(i, events);
    ::close(FListen);
    FListen = -1;
    for (int& fd : FWake) {
      ::close(fd);
      fd = -1;
    }
  }
  // Callbacks run after the lock is released.
  Tell(events);
}

HRESULT TNetworkSink::Advise(IWMStatusCallback* pCallback, void* pvContext) {
  return FCallbacks.Advise(pCallback, pvContext);
}
HRESULT TNetworkSink::Unadvise(IWMStatusCallback* pCallback, void* pvContext) {
  return FCallbacks.Unadvise(pCallback, pvContext);
}

// ---- clients ----

size_t TNetworkSink::StreamingCount() const {
  // Only streaming clients that are not dropped count, both for the client limit and for the
  // numbering used by the getters.
  return static_cast<size_t>(
      std::count_if(FClients.begin(), FClients.end(), [](const auto& c) { return c->Streaming && !c->Drop; }));
}

HRESULT TNetworkSink::GetClientCount(DWORD* pcClients) {
  if (pcClients == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  *pcClients = static_cast<DWORD>(StreamingCount());
  return S_OK;
}

HRESULT TNetworkSink::GetClientProperties(DWORD dwClientNum, WM_CLIENT_PROPERTIES* pClientProperties) {
  if (pClientProperties == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  DWORD n = 0;
  for (const auto& c : FClients) {
    if (!c->Streaming || c->Drop) continue;
    // dwClientNum counts only the streaming clients in list order, so the numbers shift when a
    // client leaves.
    if (n++ == dwClientNum) {
      // The field holds IPv4 only: an IPv6 client shows 0 (its text is in GetClientInfo).
      uint32_t v4 = 0;
      if (IN6_IS_ADDR_V4MAPPED(&c->Address)) {
        std::memcpy(&v4, &c->Address.s6_addr[12], 4);
        v4 = ntohl(v4);
      }
      pClientProperties->dwIPAddress = v4;
      pClientProperties->dwPort = c->Port;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT TNetworkSink::GetClientInfo(DWORD dwClientNum, LPWSTR pwszNetworkAddress, DWORD* pcchNetworkAddress,
                                    LPWSTR pwszPort, DWORD* pcchPort) {
  std::string address, port;
  {
    std::lock_guard lock(FLock);
    DWORD n = 0;
    for (const auto& c : FClients) {
      if (!c->Streaming || c->Drop) continue;
      if (n++ == dwClientNum) {
        address = AddressText(c->Address);
        port = std::to_string(c->Port);
        break;
      }
    }
  }
  // An index past the streaming clients leaves the address empty.
  if (address.empty()) return E_INVALIDARG;
  if (pcchNetworkAddress != nullptr) {
    if (const HRESULT hr = CopyName(std::u16string(address.begin(), address.end()), pwszNetworkAddress,
                                    pcchNetworkAddress);
        Failed(hr))
      return hr;
  }
  if (pcchPort != nullptr) return CopyName(std::u16string(port.begin(), port.end()), pwszPort, pcchPort);
  return S_OK;
}

void TNetworkSink::DropClient(size_t Index, TEvents& Events) {
  // Only streaming clients count as disconnects, which matches the connects counted in Answer.
  if (FClients[Index]->Streaming) ++Events.Disconnected;
  ::close(FClients[Index]->Fd);
  FClients.erase(FClients.begin() + static_cast<std::ptrdiff_t>(Index));
}

void TNetworkSink::Abandon(TClient& Client) {
  Client.Drop = true;
  // Swapping with an empty string releases the memory, not just the size.
  std::string().swap(Client.Out);
  Client.OutPos = 0;
}

// Each pass abandons the client with the largest queue until the total fits; for example, 10, 5
// and 3 MiB make 18 MiB, so the 10 MiB client goes and 8 MiB remain.
void TNetworkSink::BoundQueues() {
  size_t total = 0;
  for (const auto& c : FClients) total += c->Pending();
  while (total > kMaxQueuedTotal) {
    const auto largest = std::max_element(FClients.begin(), FClients.end(),
                                          [](const auto& a, const auto& b) { return a->Pending() < b->Pending(); });
    total -= (*largest)->Pending();
    Abandon(**largest);
  }
}

void TNetworkSink::Tell(const TEvents& Events) {
  // One callback is sent per event.
  for (int i = 0; i < Events.Connected; ++i) FCallbacks.Notify(WMT_CLIENT_CONNECT, S_OK);
  for (int i = 0; i < Events.Disconnected; ++i) FCallbacks.Notify(WMT_CLIENT_DISCONNECT, S_OK);
}

void TNetworkSink::Wake() {
  // After StopServer closes the pipe, its ends are -1 and waking does nothing.
  if (FWake[1] < 0) return;
  const char b = 1;
  [[maybe_unused]] const ssize_t n = ::write(FWake[1], &b, 1);  // a full pipe wakes as well
}

void TNetworkSink::AcceptClients(TEvents& Events) {
  for (;;) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    // The socket is nonblocking, so accepting goes on until no connection is waiting.
    const int fd = ::accept4(FListen, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    auto c = std::make_unique<TClient>();
    c->Fd = fd;
    c->Address = PeerAddress(addr, c->Port);
    // One address cannot hold more than its share of the connections.
    const auto fromThere = std::count_if(FClients.begin(), FClients.end(),
                                         [&](const auto& o) { return SameSource(o->Address, c->Address); });
    // The per-address cap counts every connection from that source, answered or not.
    if (static_cast<size_t>(fromThere) >= kMaxPerAddress) {
      ::close(fd);
      continue;
    }
    if (FClients.size() >= kMaxConnections) {
      // Full: the oldest connection that has not made its request yet gives way.
      size_t oldest = FClients.size();
      for (size_t i = 0; i < FClients.size(); ++i)
        if (!FClients[i]->Answered && (oldest == FClients.size() || FClients[i]->Accepted < FClients[oldest]->Accepted))
          oldest = i;
      if (oldest == FClients.size()) {
        ::close(fd);
        continue;
      }
      DropClient(oldest, Events);
    }
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof(kSendBuffer));
    // The stall clock starts at the accept.
    c->Accepted = c->LastSent = TClock::now();
    FClients.push_back(std::move(c));
  }
}

bool TNetworkSink::ReadRequest(TClient& Client) {
  char buf[2048];
  // At most what a request may be, and nothing once it is complete.
  while (!Client.RequestComplete && Client.Request.size() <= kMaxRequest) {
    const ssize_t n = ::recv(Client.Fd, buf, sizeof buf, 0);
    if (n == 0) return false;  // the peer closed
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EINTR) continue;
      return false;
    }
    Client.Request.append(buf, static_cast<size_t>(n));
    // The whole request is searched again, so an end split across two reads is still found.
    Client.RequestComplete = Client.Request.find("\r\n\r\n") != std::string::npos;
  }
  return Client.Request.size() <= kMaxRequest;
}

void TNetworkSink::Answer(TClient& Client, TEvents& Events) {
  if (Client.Answered) return;
  const size_t end = Client.Request.find("\r\n\r\n");
  if (end == std::string::npos) return;  // not complete yet
  // A player that comes between the opening of the port and the first header waits for it
  // (within the request's time).
  if (FHeader.empty() && !FEnded && Client.Request.compare(0, 4, "GET ") == 0) return;
  Client.Answered = true;
  const std::string head = Client.Request.substr(0, end);
  // The request text is not needed after this, so its memory is released.
  std::string().swap(Client.Request);
  const uint32_t id = FNextClientId++;
  // Every response closes once it is sent, except a stream, which clears this below.
  Client.CloseWhenSent = true;
  Client.LastSent = TClock::now();
  if (head.compare(0, 4, "GET ") != 0) {
    Client.Out = Response("405 Method Not Allowed", nullptr, id);
    return;
  }
  if (FHeader.empty() || FEnded) {
    Client.Out = Response("503 Service Unavailable", nullptr, id);
    return;
  }
  // The whole head is searched, without regard to case, to tell a play request from a request for
  // the header alone.
  const bool play = Lower(head).find("xplaystrm=1") != std::string::npos;
  if (!play) {
    Client.Out = Response("200 OK", "application/vnd.ms.wms-hdr.asfv1", id) + FHeader;
    return;
  }
  // A maximum of zero means kDefaultMaxClients.
  const size_t limit = FMaxClients > 0 ? FMaxClients : kDefaultMaxClients;
  if (StreamingCount() >= limit) {
    Client.Out = Response("503 Service Unavailable", nullptr, id);
    return;
  }
  Client.Out = Response("200 OK", "application/x-mms-framed", id) + FHeader;
  // The recent chunks follow the header, so the player starts with the last few seconds.
  for (const auto& recent : FRecent) Client.Out += recent.second;
  Client.Streaming = true;
  Client.CloseWhenSent = false;
  ++Events.Connected;
}

// Returns false on a send error, or when the queue is empty and the client is to be closed; when
// the socket is full it returns true and the rest stays queued.
bool TNetworkSink::SendQueued(TClient& Client, TClock::time_point Now) {
  while (Client.OutPos < Client.Out.size()) {
    const ssize_t n = ::send(Client.Fd, Client.Out.data() + Client.OutPos, Client.Out.size() - Client.OutPos,
                             MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EINTR) continue;
      return false;
    }
    Client.OutPos += static_cast<size_t>(n);
    Client.LastSent = Now;
    // A client that never empties its queue would keep every byte it was sent.
    if (Client.OutPos >= 1024 * 1024) {
      Client.Out.erase(0, Client.OutPos);
      Client.OutPos = 0;
    }
  }
  Client.Out.clear();
  Client.OutPos = 0;
  return !Client.CloseWhenSent;
}

void TNetworkSink::Serve() {
  std::vector<pollfd> fds;
  std::vector<TClient*> polled;
  std::vector<char> gone;
  while (!FStopping.load()) {
    fds.clear();
    polled.clear();
    {
      std::lock_guard lock(FLock);
      // Slot 0 is the wake pipe and slot 1 the listening socket, so client i sits in slot i + 2.
      fds.push_back({FWake[0], POLLIN, 0});
      fds.push_back({FListen, POLLIN, 0});
      for (const auto& c : FClients) {
        // Once answered a client is not read any more: what it sends waits in its socket
        // (the kernel's window holds the sender back) and costs nothing here.
        const short events =
            static_cast<short>((c->RequestComplete ? 0 : POLLIN) | (c->Pending() > 0 ? POLLOUT : 0));
        fds.push_back({c->Fd, events, 0});
        polled.push_back(c.get());
      }
    }
    // The 200 ms timeout lets the time checks run even when nothing happens.
    if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
    char drain[64];
    // Emptying the pipe clears its readiness, so the next poll does not return at once.
    while (::read(FWake[0], drain, sizeof drain) > 0) {
    }
    // Requests are read without the lock: only this thread reads or drops clients, so the
    // polled list stays valid, and the writer's thread is never held up by a peer.
    gone.assign(polled.size(), 0);
    for (size_t i = 0; i < polled.size(); ++i) {
      const short revents = fds[i + 2].revents;
      if (!polled[i]->RequestComplete && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        gone[i] = ReadRequest(*polled[i]) ? 0 : 1;
      } else if ((revents & (POLLHUP | POLLERR)) != 0) {
        gone[i] = 1;
      }
    }
    TEvents events;
    {
      std::lock_guard lock(FLock);
      const auto now = TClock::now();
      // FClients[i] is still polled[i]: only this thread adds or removes clients, and new ones are
      // accepted after this loop.
      for (size_t i = FClients.size(); i-- > 0;) {
        TClient& c = *FClients[i];
        bool keep = !c.Drop && !(i < gone.size() && gone[i] != 0);
        if (keep) Answer(c, events);
        // A client that has not been answered within kRequestTime is dropped.
        if (keep && !c.Answered && now - c.Accepted > kRequestTime) keep = false;
        if (keep && c.Pending() > 0) {
          keep = SendQueued(c, now);
        } else if (keep && c.Answered && c.CloseWhenSent) {
          keep = false;
        }
        // A queue that has not moved for kStallTime means the client does not read.
        if (keep && c.Pending() > 0 && now - c.LastSent > kStallTime) keep = false;
        if (!keep) DropClient(i, events);
      }
      if (fds[1].revents & POLLIN) AcceptClients(events);
    }
    Tell(events);
  }
}

// ---- what the writer writes ----

HRESULT TNetworkSink::BeginBytes() {
  std::lock_guard lock(FLock);
  if (FListen < 0) return NS_E_NOT_CONFIGURED;
  // Starts a new stream: the old header, partial bytes and history are discarded.
  FHeader.clear();
  FParse.clear();
  FRecent.clear();
  FRecentBytes = 0;
  FEnded = false;
  return S_OK;
}

HRESULT TNetworkSink::WriteBytes(const BYTE* Data, DWORD Count) {
  {
    std::lock_guard lock(FLock);
    if (FListen < 0) return NS_E_NOT_CONFIGURED;
    // A chunk that is cut short stays in FParse until the rest arrives.
    FParse.append(reinterpret_cast<const char*>(Data), Count);
    TakeChunks();
    // A client that does not read is dropped rather than let its queue grow without end,
    // and so are the largest queues while all of them together are too much.
    for (const auto& c : FClients)
      if (c->Pending() > kMaxQueued) Abandon(*c);
    BoundQueues();
  }
  Wake();
  return S_OK;
}

// Splits the bytes into chunks: a 2-byte type, a 2-byte length, then that many bytes.
void TNetworkSink::TakeChunks() {
  size_t pos = 0;
  const auto now = TClock::now();
  // The type and length are little-endian; for example, length bytes 10 00 give a 20-byte chunk,
  // and with only 12 bytes buffered the loop waits.
  while (FParse.size() - pos >= 4) {
    const auto* p = reinterpret_cast<const uint8_t*>(FParse.data() + pos);
    const uint16_t type = static_cast<uint16_t>(p[0] | (p[1] << 8));
    const size_t length = static_cast<size_t>(p[2] | (p[3] << 8));
    if (FParse.size() - pos < 4 + length) break;
    const std::string_view chunk(FParse.data() + pos, 4 + length);
    // Only the first header chunk is kept; later ones go out as data.
    if (type == kHeaderChunk && FHeader.empty()) {
      FHeader.assign(chunk);
    } else {
      for (const auto& c : FClients) {
        if (!c->Streaming || c->Drop) continue;
        // For an idle client, stalling is counted from the moment data is queued, not from its
        // last send.
        if (c->Pending() == 0) c->LastSent = now;  // the stall time counts from here
        c->Out.append(chunk);
      }
      FRecent.emplace_back(now, chunk);
      FRecentBytes += chunk.size();
      // The oldest chunks go first until the history holds at most 1 MiB and no more than
      // kRecentTime.
      while (!FRecent.empty() && (FRecentBytes > kMaxRecent || now - FRecent.front().first > kRecentTime)) {
        FRecentBytes -= FRecent.front().second.size();
        FRecent.pop_front();
      }
    }
    pos += 4 + length;
  }
  // The consumed prefix is erased once, after all whole chunks are taken.
  FParse.erase(0, pos);
}

// The stream only runs forward.
HRESULT TNetworkSink::SeekBytes(int64_t) { return E_NOTIMPL; }

HRESULT TNetworkSink::EndBytes() {
  {
    std::lock_guard lock(FLock);
    // Closes only streaming clients; a header request still being sent is closed by its own flag.
    FEnded = true;
    // Streaming clients are let go once their queue is out.
    for (const auto& c : FClients)
      if (c->Streaming) c->CloseWhenSent = true;
  }
  Wake();
  return S_OK;
}

HRESULT TNetworkSink::OnHeader(INSSBuffer* pHeader) { return OnDataUnit(pHeader); }
HRESULT TNetworkSink::OnDataUnit(INSSBuffer* pDataUnit) {
  if (pDataUnit == nullptr) return E_POINTER;
  BYTE* data = nullptr;
  DWORD length = 0;
  if (Failed(pDataUnit->GetBufferAndLength(&data, &length))) return E_INVALIDARG;
  return WriteBytes(data, length);
}
HRESULT TNetworkSink::OnEndWriting() { return EndBytes(); }

HRESULT TNetworkSink::IsRealTime(BOOL* pfRealTime) {
  if (pfRealTime == nullptr) return E_POINTER;
  *pfRealTime = -1;
  return S_OK;
}

HRESULT TNetworkSink::AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) {
  if (ppDataUnit == nullptr) return E_POINTER;
  TComPtr<TSampleBuffer> buffer = TSampleBuffer::Create(std::vector<uint8_t>(cbDataUnit));
  // The extra reference survives the local pointer's release and passes to the caller.
  buffer->AddRef();
  *ppDataUnit = buffer.Get();
  return S_OK;
}

}  // namespace zelvo::wmv
