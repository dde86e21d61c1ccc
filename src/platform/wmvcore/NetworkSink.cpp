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
constexpr size_t kMaxRequest = 8 * 1024;          // bytes of one request with its headers
constexpr auto kRequestTime = std::chrono::seconds(10);
constexpr size_t kMaxQueued = 8 * 1024 * 1024;    // unsent bytes before a client is dropped
constexpr auto kDrainTime = std::chrono::seconds(2);  // to send what is queued when closing
constexpr uint16_t kHeaderChunk = 0x4824;         // "$H"

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Response(const char* status, const char* type, uint32_t clientId) {
  std::string r = std::string("HTTP/1.0 ") + status + "\r\nServer: Zelvo/1.1\r\nCache-Control: no-cache\r\n";
  if (type != nullptr) r += std::string("Content-Type: ") + type + "\r\n";
  r += "Pragma: no-cache\r\nPragma: client-id=" + std::to_string(clientId) +
       "\r\nPragma: features=\"broadcast\"\r\nConnection: close\r\n\r\n";
  return r;
}

}  // namespace

TComPtr<IWMWriterNetworkSink> TNetworkSink::Create() {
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
  return protocol == WMT_PROTOCOL_HTTP ? S_OK : E_INVALIDARG;
}
HRESULT TNetworkSink::GetNetworkProtocol(DWORD* pProtocol) {
  if (pProtocol == nullptr) return E_POINTER;
  *pProtocol = WMT_PROTOCOL_HTTP;
  return S_OK;
}

HRESULT TNetworkSink::GetHostURL(LPWSTR pwszURL, DWORD* pcchURL) {
  DWORD port = 0;
  {
    std::lock_guard lock(FLock);
    if (FListen < 0) return NS_E_NOT_CONFIGURED;
    port = FPort;
  }
  char host[256] = {};
  if (::gethostname(host, sizeof(host) - 1) != 0 || host[0] == 0) std::strcpy(host, "localhost");
  const std::string url = "http://" + std::string(host) + ":" + std::to_string(port);
  std::u16string wide(url.begin(), url.end());
  return CopyName(wide, pwszURL, pcchURL);
}

HRESULT TNetworkSink::Open(DWORD* pdwPortNum) {
  if (pdwPortNum == nullptr) return E_POINTER;
  if (*pdwPortNum > 65535) return E_INVALIDARG;
  std::lock_guard lock(FLock);
  if (FListen >= 0) return NS_E_INVALID_REQUEST;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return E_FAIL;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);  // serving the network is the point of the sink
  addr.sin_port = htons(static_cast<uint16_t>(*pdwPortNum));
  socklen_t len = sizeof(addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return E_FAIL;
  }
  FListen = fd;
  FPort = ntohs(addr.sin_port);
  *pdwPortNum = FPort;
  FStopping = false;
  FEnded = false;
  FHeader.clear();
  FParse.clear();
  FServer = std::thread([this] { Serve(); });
  return S_OK;
}

HRESULT TNetworkSink::Disconnect() {
  TEvents events;
  {
    std::lock_guard lock(FLock);
    for (size_t i = FClients.size(); i-- > 0;) DropClient(i, events);
  }
  Tell(events);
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
    FEnded = true;
  }
  // What is queued gets a short time to go out before the connections close.
  const auto deadline = std::chrono::steady_clock::now() + kDrainTime;
  for (;;) {
    {
      std::lock_guard lock(FLock);
      const bool pending = std::any_of(FClients.begin(), FClients.end(),
                                       [](const auto& c) { return c->OutPos < c->Out.size(); });
      if (!pending || std::chrono::steady_clock::now() >= deadline) break;
    }
    Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FStopping = true;
  Wake();
  if (FServer.joinable()) FServer.join();
  TEvents events;
  {
    std::lock_guard lock(FLock);
    for (size_t i = FClients.size(); i-- > 0;) DropClient(i, events);
    ::close(FListen);
    FListen = -1;
    for (int& fd : FWake) {
      ::close(fd);
      fd = -1;
    }
  }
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
  return static_cast<size_t>(std::count_if(FClients.begin(), FClients.end(), [](const auto& c) { return c->Streaming; }));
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
    if (!c->Streaming) continue;
    if (n++ == dwClientNum) {
      pClientProperties->dwIPAddress = c->Address;
      pClientProperties->dwPort = c->Port;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT TNetworkSink::GetClientInfo(DWORD dwClientNum, LPWSTR pwszNetworkAddress, DWORD* pcchNetworkAddress,
                                    LPWSTR pwszPort, DWORD* pcchPort) {
  WM_CLIENT_PROPERTIES p{};
  if (const HRESULT hr = GetClientProperties(dwClientNum, &p); Failed(hr)) return hr;
  char address[32];
  std::snprintf(address, sizeof address, "%u.%u.%u.%u", p.dwIPAddress >> 24, (p.dwIPAddress >> 16) & 0xFF,
                (p.dwIPAddress >> 8) & 0xFF, p.dwIPAddress & 0xFF);
  const std::string port = std::to_string(p.dwPort);
  if (pcchNetworkAddress != nullptr) {
    const std::string a(address);
    if (const HRESULT hr = CopyName(std::u16string(a.begin(), a.end()), pwszNetworkAddress, pcchNetworkAddress);
        Failed(hr))
      return hr;
  }
  if (pcchPort != nullptr) return CopyName(std::u16string(port.begin(), port.end()), pwszPort, pcchPort);
  return S_OK;
}

void TNetworkSink::DropClient(size_t Index, TEvents& Events) {
  if (FClients[Index]->Streaming) ++Events.Disconnected;
  ::close(FClients[Index]->Fd);
  FClients.erase(FClients.begin() + static_cast<std::ptrdiff_t>(Index));
}

void TNetworkSink::Tell(const TEvents& Events) {
  for (int i = 0; i < Events.Connected; ++i) FCallbacks.Notify(WMT_CLIENT_CONNECT, S_OK);
  for (int i = 0; i < Events.Disconnected; ++i) FCallbacks.Notify(WMT_CLIENT_DISCONNECT, S_OK);
}

void TNetworkSink::Wake() {
  if (FWake[1] < 0) return;
  const char b = 1;
  [[maybe_unused]] const ssize_t n = ::write(FWake[1], &b, 1);  // a full pipe wakes as well
}

void TNetworkSink::AcceptClients(TEvents&) {
  for (;;) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    const int fd = ::accept4(FListen, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (FClients.size() >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    auto c = std::make_unique<TClient>();
    c->Fd = fd;
    c->Address = addr.sin_family == AF_INET ? ntohl(addr.sin_addr.s_addr) : 0;
    c->Port = ntohs(addr.sin_port);
    c->Accepted = std::chrono::steady_clock::now();
    FClients.push_back(std::move(c));
  }
}

bool TNetworkSink::ReadRequest(TClient& Client) {
  char buf[2048];
  for (;;) {
    const ssize_t n = ::recv(Client.Fd, buf, sizeof buf, 0);
    if (n == 0) return false;  // the peer closed
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == EINTR) continue;
      return false;
    }
    if (Client.Answered) continue;  // what a client sends after its request is not read
    Client.Request.append(buf, static_cast<size_t>(n));
    if (Client.Request.size() > kMaxRequest) return false;
  }
  return true;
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
  const uint32_t id = FNextClientId++;
  Client.CloseWhenSent = true;
  if (head.compare(0, 4, "GET ") != 0) {
    Client.Out = Response("405 Method Not Allowed", nullptr, id);
    return;
  }
  if (FHeader.empty() || FEnded) {
    Client.Out = Response("503 Service Unavailable", nullptr, id);
    return;
  }
  const bool play = Lower(head).find("xplaystrm=1") != std::string::npos;
  if (!play) {
    Client.Out = Response("200 OK", "application/vnd.ms.wms-hdr.asfv1", id) + FHeader;
    return;
  }
  const size_t limit = FMaxClients > 0 ? FMaxClients : kDefaultMaxClients;
  if (StreamingCount() >= limit) {
    Client.Out = Response("503 Service Unavailable", nullptr, id);
    return;
  }
  Client.Out = Response("200 OK", "application/x-mms-framed", id) + FHeader;
  Client.Streaming = true;
  Client.CloseWhenSent = false;
  ++Events.Connected;
}

bool TNetworkSink::SendQueued(TClient& Client) {
  while (Client.OutPos < Client.Out.size()) {
    const ssize_t n = ::send(Client.Fd, Client.Out.data() + Client.OutPos, Client.Out.size() - Client.OutPos,
                             MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EINTR) continue;
      return false;
    }
    Client.OutPos += static_cast<size_t>(n);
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
  while (!FStopping.load()) {
    {
      std::lock_guard lock(FLock);
      fds.clear();
      fds.push_back({FWake[0], POLLIN, 0});
      fds.push_back({FListen, POLLIN, 0});
      for (const auto& c : FClients)
        fds.push_back({c->Fd, static_cast<short>(POLLIN | (c->OutPos < c->Out.size() ? POLLOUT : 0)), 0});
    }
    if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
    TEvents events;
    {
      std::lock_guard lock(FLock);
      char drain[64];
      while (::read(FWake[0], drain, sizeof drain) > 0) {
      }
      // Clients are only added or dropped on this thread (and by Disconnect, which drops all):
      // the poll entries after the first two still follow FClients, unless that happened.
      const bool sameClients = fds.size() == FClients.size() + 2;
      const auto now = std::chrono::steady_clock::now();
      for (size_t i = FClients.size(); i-- > 0;) {
        TClient& c = *FClients[i];
        const short revents = sameClients && c.Fd == fds[i + 2].fd ? fds[i + 2].revents : 0;
        bool keep = true;
        if (revents & (POLLIN | POLLHUP | POLLERR)) keep = ReadRequest(c);
        if (keep) Answer(c, events);
        if (keep && !c.Answered && now - c.Accepted > kRequestTime) keep = false;
        if (keep && c.OutPos < c.Out.size()) keep = SendQueued(c);
        else if (keep && c.Answered && c.CloseWhenSent && c.Out.empty()) keep = false;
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
  FHeader.clear();
  FParse.clear();
  FEnded = false;
  return S_OK;
}

HRESULT TNetworkSink::WriteBytes(const BYTE* Data, DWORD Count) {
  TEvents events;
  {
    std::lock_guard lock(FLock);
    if (FListen < 0) return NS_E_NOT_CONFIGURED;
    FParse.append(reinterpret_cast<const char*>(Data), Count);
    TakeChunks();
    // A client that does not read is dropped rather than let its queue grow without end.
    for (size_t i = FClients.size(); i-- > 0;)
      if (FClients[i]->Out.size() - FClients[i]->OutPos > kMaxQueued) DropClient(i, events);
  }
  Wake();
  Tell(events);
  return S_OK;
}

// Splits the bytes into chunks: a 2-byte type, a 2-byte length, then that many bytes.
void TNetworkSink::TakeChunks() {
  size_t pos = 0;
  while (FParse.size() - pos >= 4) {
    const auto* p = reinterpret_cast<const uint8_t*>(FParse.data() + pos);
    const uint16_t type = static_cast<uint16_t>(p[0] | (p[1] << 8));
    const size_t length = static_cast<size_t>(p[2] | (p[3] << 8));
    if (FParse.size() - pos < 4 + length) break;
    const std::string_view chunk(FParse.data() + pos, 4 + length);
    if (type == kHeaderChunk && FHeader.empty()) {
      FHeader.assign(chunk);
    } else {
      for (const auto& c : FClients)
        if (c->Streaming) c->Out.append(chunk);
    }
    pos += 4 + length;
  }
  FParse.erase(0, pos);
}

HRESULT TNetworkSink::SeekBytes(int64_t) { return E_NOTIMPL; }

HRESULT TNetworkSink::EndBytes() {
  {
    std::lock_guard lock(FLock);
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
  buffer->AddRef();
  *ppDataUnit = buffer.Get();
  return S_OK;
}

}  // namespace zelvo::wmv
