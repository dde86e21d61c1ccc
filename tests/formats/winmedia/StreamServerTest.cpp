// The stream server under use and abuse, on loopback only: a listener who plays in real time
// gets the whole stream, one address's idle connections cannot lock a player out, a client
// that keeps sending after its request is not read, what clients that do not read can make
// the server hold is bounded in all, and it listens on IPv6 and IPv4 and says where.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Au_Wave.h"
#include "Au_WinMedia.h"
#include "MainThreadQueue.h"
#include "WinMediaFixtures.h"

namespace zelvo::test {
namespace {

const char* const kPlay = "GET / HTTP/1.0\r\nUser-Agent: NSPlayer/4.1.0.3856\r\nPragma: xPlayStrm=1\r\n\r\n";

// A TCP client of a loopback address (IPv4 or IPv6), optionally from another loopback
// address and with a small receive buffer; every read has a time-out, so no test hangs.
class Peer {
 public:
  Peer(const std::string& Host, int Port, const std::string& From = "", int ReceiveBuffer = 0) {
    sockaddr_storage to{};
    socklen_t len = 0;
    if (Host.find(':') != std::string::npos) {
      auto& a = reinterpret_cast<sockaddr_in6&>(to);
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(static_cast<uint16_t>(Port));
      ::inet_pton(AF_INET6, Host.c_str(), &a.sin6_addr);
      len = sizeof(a);
    } else {
      auto& a = reinterpret_cast<sockaddr_in&>(to);
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(Port));
      ::inet_pton(AF_INET, Host.c_str(), &a.sin_addr);
      len = sizeof(a);
    }
    Fd = ::socket(to.ss_family, SOCK_STREAM, 0);
    timeval tv{5, 0};
    ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    if (ReceiveBuffer > 0) ::setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof(ReceiveBuffer));
    if (!From.empty()) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, From.c_str(), &from.sin_addr);
      ::bind(Fd, reinterpret_cast<sockaddr*>(&from), sizeof(from));
    }
    Connected = ::connect(Fd, reinterpret_cast<sockaddr*>(&to), len) == 0;
  }
  ~Peer() { ::close(Fd); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void Send(const std::string& s) const {
    EXPECT_EQ(::send(Fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  // Reads until Count bytes arrived, the server closed (Closed), or the time-out.
  std::string Read(size_t Count) {
    std::string got;
    char buf[16384];
    while (got.size() < Count) {
      const ssize_t n = ::recv(Fd, buf, std::min(sizeof buf, Count - got.size()), 0);
      if (n <= 0) {
        Closed = n == 0;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // Everything up to the server's close (or the time-out), at most 64 MiB.
  std::string ReadToEnd() { return Read(64u << 20); }
  // Whether the server has closed the connection already (nothing waits to be read).
  bool ClosedByServer() const {
    char b;
    return ::recv(Fd, &b, 1, MSG_DONTWAIT) == 0;
  }

  int Fd = -1;
  bool Connected = false;
  bool Closed = false;
};

// The stream's bytes after the HTTP response head.
std::string Body(const std::string& Response) {
  const size_t end = Response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : Response.substr(end + 4);
}

struct StreamServer : ::testing::Test {
  void Start(const std::string& Source, bool Paced, uint32_t Kbps = 64, const std::u16string& Address = u"") {
    in.SetFileName(Fixture(Source));
    out.SetDesiredBitrate(Kbps);
    out.SetPort(0);
    out.SetPaced(Paced);
    out.SetListenAddress(Address);
    out.SetInput(&in);
    out.SetOnClientConnected([this](TComponent*) { ++connected; });
    out.SetOnDone([this](TComponent*) { done = true; });
    out.Run();
    ASSERT_TRUE(PumpUntil([this] { return out.ListenAddress(listening, port); }, std::chrono::seconds(20)));
    ASSERT_GT(port, 0u);
  }
  void TearDown() override {
    if (out.IsBusy()) out.Stop(false);
  }
  std::string Where() const { return "127.0.0.1:" + std::to_string(port); }

  TWaveIn in;
  TWMStreamedOut out;
  std::u16string listening;
  uint32_t port = 0;
  int connected = 0;
  bool done = false;
};

// The stream goes out at the sound's own speed and the server waits for its listeners at
// the end: a client that reads in real time (ffmpeg -re) gets all of it. Sent as fast as it
// is encoded and cut two seconds after the end, it got a fraction.
TEST_F(StreamServer, ARealTimeListenerGetsTheWholeStream) {
  out.SetDelay(100);  // slow until the listener is there, so it joins at the start
  Start("stream3.wav", true);
  const std::string target = FixtureDir() + "/realtime-listener.asf";
  auto listener = std::async(std::launch::async, [&] {
    return Shell("timeout 60 ffmpeg -v error -y -re -i mmsh://" + Where() + "/ -c copy -f asf " + Quote(target) +
                 " && echo ok");
  });
  ASSERT_TRUE(PumpUntil([&] { return connected >= 1; }, std::chrono::seconds(30)));
  out.SetDelay(0);
  ASSERT_TRUE(PumpUntil([&] { return listener.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                        std::chrono::seconds(90)));
  EXPECT_EQ(listener.get(), "ok\n");
  ASSERT_TRUE(PumpUntil([&] { return done; }, std::chrono::seconds(30)));
  EXPECT_EQ(out.ExceptionMessage(), "");
  // The whole 3 s, decodable.
  const double seconds = std::stod(
      Shell("ffmpeg -v error -i " + Quote(target) + " -f s16le -ac 1 -ar 1000 - | wc -c")) / 2000.0;
  EXPECT_GE(seconds, 2.95);
}

// 64 idle connections from one address (more than the server keeps in all) do not lock
// a player on another address out: one address holds a few, the rest are closed at once.
TEST_F(StreamServer, AnIdleFloodFromOneAddressDoesNotLockAPlayerOut) {
  out.SetDelay(100);  // the stream outlasts the flood
  Start("stream3.wav", true);
  std::vector<std::unique_ptr<Peer>> flood;
  for (int i = 0; i < 64; ++i) flood.push_back(std::make_unique<Peer>("127.0.0.1", static_cast<int>(port), "127.0.0.2"));
  Peer player("127.0.0.1", static_cast<int>(port));
  ASSERT_TRUE(player.Connected) << std::strerror(errno);
  player.Send(kPlay);
  const std::string got = player.Read(4096);
  EXPECT_EQ(got.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << got.substr(0, 40);
  EXPECT_EQ(Body(got).substr(0, 2), "$H");
  int closed = 0;
  for (const auto& p : flood) closed += p->ClosedByServer() ? 1 : 0;
  EXPECT_GE(closed, 64 - 8);
}

// A client that keeps sending after its request is not read: its sending stalls at what the
// sockets hold, and the other listeners get the same whole stream as without it.
TEST_F(StreamServer, AClientThatKeepsSendingIsNotRead) {
  out.SetDelay(100);  // slow until everyone is there
  Start("stream3.wav", true);
  Peer quiet("127.0.0.1", static_cast<int>(port));
  quiet.Send(kPlay);
  Peer flooder("127.0.0.1", static_cast<int>(port), "127.0.0.3");
  flooder.Send(kPlay);
  Peer listener("127.0.0.1", static_cast<int>(port), "127.0.0.4");
  listener.Send(kPlay);
  ASSERT_TRUE(PumpUntil([&] { return connected >= 3; }, std::chrono::seconds(20)));
  out.SetDelay(0);
  auto quietGot = std::async(std::launch::async, [&] { return quiet.ReadToEnd(); });
  auto listenerGot = std::async(std::launch::async, [&] { return listener.ReadToEnd(); });
  // Sends until the server's side stops taking bytes for a while (or a bound far above
  // what the sockets can hold).
  const std::string block(64 * 1024, 'x');
  size_t sent = 0;
  int refused = 0;
  while (refused < 100 && sent < (256u << 20)) {
    const ssize_t n = ::send(flooder.Fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      refused = 0;
    } else {
      ++refused;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_LT(sent, 32u << 20) << "the server read what a client sent after its request";
  ASSERT_TRUE(PumpUntil([&] { return done; }, std::chrono::seconds(60)));
  const std::string a = Body(quietGot.get()), b = Body(listenerGot.get());
  EXPECT_GT(a.size(), 20000u);  // 3 s at 64 kbit/s
  EXPECT_EQ(a, b);
}

// Clients that do not read are dropped before their queues together pass the server's
// bound: of twelve such clients some lose the stream, the others and a reading client
// keep all of it. (Each queue stays below the bound of one client.)
TEST_F(StreamServer, WhatClientsThatDoNotReadHoldIsBoundedInAll) {
  out.SetDelay(100);  // slow until everyone is there
  Start("minute44.wav", false, 320);
  Peer reader("127.0.0.1", static_cast<int>(port));
  reader.Send(kPlay);
  std::vector<std::unique_ptr<Peer>> idle;
  for (int i = 0; i < 12; ++i) {
    const std::string from = "127.0.1." + std::to_string(1 + i / 4);
    idle.push_back(std::make_unique<Peer>("127.0.0.1", static_cast<int>(port), from, 4096));
    idle.back()->Send(kPlay);
  }
  ASSERT_TRUE(PumpUntil([&] { return connected >= 13; }, std::chrono::seconds(20)));
  out.SetDelay(0);
  auto readerGot = std::async(std::launch::async, [&] { return reader.ReadToEnd(); });
  ASSERT_TRUE(PumpUntil([&] { return readerGot.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                        std::chrono::seconds(60)));
  const std::string whole = Body(readerGot.get());
  EXPECT_GT(whole.size(), 2000000u);  // 60 s at 320 kbit/s
  // The stream has ended: the idle clients read what the server kept for them.
  int complete = 0, cut = 0;
  for (const auto& p : idle) {
    const std::string got = Body(p->ReadToEnd());
    if (got == whole) {
      ++complete;
    } else {
      ++cut;
      EXPECT_LT(got.size(), whole.size());
    }
  }
  EXPECT_GE(cut, 1);
  EXPECT_GE(complete, 1);
  ASSERT_TRUE(PumpUntil([&] { return done; }, std::chrono::seconds(60)));
}

// Every address by default, IPv6 and IPv4 alike, and said so; one address when told.
TEST_F(StreamServer, ListensOnIPv6AndIPv4AndSaysWhere) {
  Start("stream3.wav", true);
  EXPECT_EQ(listening, u"::");
  for (const char* host : {"::1", "127.0.0.1"}) {
    Peer player(host, static_cast<int>(port));
    ASSERT_TRUE(player.Connected) << host;
    player.Send(kPlay);
    EXPECT_EQ(player.Read(12), "HTTP/1.0 200") << host;
  }
  out.Stop(false);

  TWaveIn in2;
  in2.SetFileName(Fixture("stream3.wav"));
  TWMStreamedOut only;
  only.SetDesiredBitrate(64);
  only.SetInput(&in2);
  only.SetListenAddress(u"127.0.0.1");
  only.Run();
  std::u16string address;
  uint32_t onlyPort = 0;
  ASSERT_TRUE(PumpUntil([&] { return only.ListenAddress(address, onlyPort); }, std::chrono::seconds(20)))
      << only.ExceptionMessage();
  EXPECT_EQ(address, u"127.0.0.1");
  const std::string url = "http://127.0.0.1:" + std::to_string(onlyPort);
  EXPECT_EQ(only.URL(), std::u16string(url.begin(), url.end()));
  EXPECT_FALSE(Peer("::1", static_cast<int>(onlyPort)).Connected);
  only.Stop(false);
}

}  // namespace
}  // namespace zelvo::test
