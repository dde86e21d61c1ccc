// TWMStreamedOut serving a live WMA stream over HTTP on loopback: ffprobe plays it as a
// Windows Media client does, raw clients check the connection list, the events, and the
// bounds a peer meets (clients at once, request size).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "Au_Wave.h"
#include "Au_WinMedia.h"
#include "WinMediaFixtures.h"

namespace zelvo::test {
namespace {

// A TCP client of the loopback address, with a receive time-out so no test can hang.
class Client {
 public:
  explicit Client(int port) {
    Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{5, 0};
    ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Connected = ::connect(Fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    socklen_t len = sizeof(addr);
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&addr), &len);
    LocalPort = ntohs(addr.sin_port);
  }
  ~Client() { ::close(Fd); }
  void Send(const std::string& s) const { EXPECT_EQ(::send(Fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size())); }
  // Reads until Count bytes arrived, the peer closed, or the time-out; "" + closed on close.
  std::string Read(size_t Count) {
    std::string got;
    char buf[4096];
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
  int Fd;
  bool Connected = false;
  bool Closed = false;
  int LocalPort = 0;
};

const char* const kPlay = "GET / HTTP/1.0\r\nUser-Agent: NSPlayer/4.1.0.3856\r\nPragma: xPlayStrm=1\r\n\r\n";

int PortOf(const std::u16string& url) {
  const size_t colon = url.rfind(u':');
  return colon == std::u16string::npos ? 0 : std::stoi(std::string(url.begin() + colon + 1, url.end()));
}

struct Streaming : ::testing::Test {
  void SetUp() override {
    in.SetFileName(Fixture("long44.wav"));
    out.SetDesiredBitrate(64);
    out.SetPort(0);  // a free port; the URL names it
    out.SetDelay(60);  // about real time, so clients meet a live stream
    out.SetInput(&in);
    out.SetOnClientConnected([this](TComponent* Sender) {
      EXPECT_EQ(Sender, &out);
      ++connected;
    });
    out.SetOnClientDisconnected([this](TComponent*) { ++disconnected; });
    out.SetOnDone([this](TComponent*) { done = true; });
  }
  void Start() {
    out.Run();
    ASSERT_TRUE(PumpUntil([this] { return !out.URL().empty(); }, std::chrono::seconds(20)));
    port = PortOf(out.URL());
    ASSERT_GT(port, 0) << std::string(out.URL().begin(), out.URL().end());
  }
  void TearDown() override {
    if (out.IsBusy()) out.Stop(false);
  }
  TWaveIn in;
  TWMStreamedOut out;
  int connected = 0, disconnected = 0, port = 0;
  bool done = false;
};

TEST_F(Streaming, AWindowsMediaClientPlaysTheLiveStream) {
  Start();
  EXPECT_EQ(out.URL().rfind(u"http://", 0), 0u);
  auto probe = std::async(std::launch::async, [this] {
    return Shell("timeout 30 ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 "
                 "mmsh://127.0.0.1:" + std::to_string(port) + "/");
  });
  ASSERT_TRUE(PumpUntil([&] { return probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                        std::chrono::seconds(40)));
  EXPECT_EQ(probe.get(), "wmav2,44100,2\n");
  // The client's connection was told on the main thread, and its leaving too.
  EXPECT_TRUE(PumpUntil([&] { return connected >= 1 && disconnected >= 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(out.IsBusy());
  out.Stop(false);
  EXPECT_EQ(out.ExceptionMessage(), "");
}

TEST_F(Streaming, ClientsAreListedAndBoundedAndGoWhenTheStreamStops) {
  out.SetMaxClients(1);
  out.SetDelay(100);  // slower than real time: the stream outlasts the checks below
  Start();
  Client first(port);
  ASSERT_TRUE(first.Connected);
  first.Send(kPlay);
  const std::string head = first.Read(16 * 1024);  // headers, the ASF header chunk, data chunks
  ASSERT_NE(head.find("HTTP/1.0 200 OK\r\n"), std::string::npos) << head.substr(0, 200);
  const size_t body = head.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(head.substr(body + 4, 2), "$H");
  EXPECT_NE(head.find("$D", body + 4), std::string::npos);
  ASSERT_TRUE(PumpUntil([&] { return out.ConnectionsCount() == 1 && connected == 1; }, std::chrono::seconds(10)));
  const TConnectionInfo info = out.GetConnectionInfo(0);
  EXPECT_EQ(std::u16string(info.IP), u"127.0.0.1");
  for (size_t i = 9; i < 16; ++i) EXPECT_EQ(info.IP[i], u'\0');
  EXPECT_EQ(info.Port, static_cast<uint32_t>(first.LocalPort));
  EXPECT_EQ(std::u16string(out.GetConnectionInfo(5).IP), u"");

  // MaxClients 1: a second player is turned away while the first plays.
  Client second(port);
  second.Send(kPlay);
  EXPECT_EQ(second.Read(12), "HTTP/1.0 503");
  // A request that never ends is cut off at its bound.
  Client flood(port);
  flood.Send(std::string(9000, 'x'));
  flood.Read(1);
  EXPECT_TRUE(flood.Closed);
  // Something other than GET is refused.
  Client post(port);
  post.Send("POST / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(post.Read(12), "HTTP/1.0 405");

  out.Stop(false);
  EXPECT_EQ(out.ConnectionsCount(), 0);
  // The player's connection ends with the stream.
  while (!first.Closed && !first.Read(65536).empty()) {
  }
  EXPECT_TRUE(first.Closed);
  // (A synchronous stop drops the output's pending events, the client's leaving among them.)
}

// The port is taken while a stream runs: a second stream on it cannot start.
TEST_F(Streaming, ATakenPortCannotBeServed) {
  Start();
  TWaveIn in2;
  in2.SetFileName(Fixture("stereo44.wav"));
  TWMStreamedOut other;
  other.SetPort(static_cast<uint32_t>(port));
  other.SetInput(&in2);
  bool otherDone = false;
  other.SetOnDone([&](TComponent*) { otherDone = true; });
  other.Run();
  ASSERT_TRUE(PumpUntil([&] { return otherDone; }, std::chrono::seconds(20)));
  EXPECT_EQ(other.ExceptionMessage(), "Cannot create file");
}

}  // namespace
}  // namespace zelvo::test
