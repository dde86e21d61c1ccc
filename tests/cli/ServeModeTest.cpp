// zelvo-convert --serve as a user runs it, on loopback only: ffmpeg clients over mmsh://
// get the sources whole, a late one from where it joined, a client that does not read does
// not hold the others up, Ctrl-C ends with 130, a taken port fails with a clear message.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "CliTestSupport.h"

extern char** environ;

namespace zelvo::clitest {
namespace {

const char* const kPlay = "GET / HTTP/1.0\r\nUser-Agent: NSPlayer/4.1.0.3856\r\nPragma: xPlayStrm=1\r\n\r\n";

// zelvo-convert running in the background, its output caught in files.
class Server {
 public:
  Server(const std::string& Dir, std::vector<std::string> Args) : FOut(Dir + ".serve.out"), FErr(Dir + ".serve.err") {
    Args.insert(Args.begin(), ZELVO_CONVERT);
    std::vector<char*> argv;
    for (auto& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, FOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, FErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, Dir.c_str());
    EXPECT_EQ(posix_spawn(&FPid, ZELVO_CONVERT, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Server() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  std::string Out() const { return ReadText(FOut); }
  std::string Err() const { return ReadText(FErr); }
  // Waits (bounded) until the output holds Text.
  bool WaitFor(const std::string& Text, std::chrono::seconds Limit = std::chrono::seconds(30)) const {
    const auto end = std::chrono::steady_clock::now() + Limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Out().find(Text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  int Port() const {
    // "mmsh://HOST:PORT/"
    const std::string out = Out();
    const size_t start = out.find("mmsh://");
    const size_t slash = start == std::string::npos ? start : out.find('/', start + 7);
    const size_t colon = slash == std::string::npos ? slash : out.rfind(':', slash);
    return colon == std::string::npos || colon < start ? 0 : std::atoi(out.substr(colon + 1, slash - colon - 1).c_str());
  }
  void Signal(int Sig) const { ::kill(FPid, Sig); }
  // The exit status, waiting at most Limit; -1 when it did not end.
  int Wait(std::chrono::seconds Limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + Limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  std::string FOut, FErr;
  pid_t FPid = -1;
};

// What an ffmpeg client records of the stream (ASF, copied as it comes).
std::future<std::string> Record(int Port, const std::string& Target) {
  return std::async(std::launch::async, [=] {
    return ShText("timeout 60 ffmpeg -v error -y -i mmsh://127.0.0.1:" + std::to_string(Port) + "/ -c copy -f asf " +
                  Q(Target) + " >/dev/null 2>&1; echo $?");
  });
}

// Seconds of sound ffmpeg decodes from a file.
double DecodedSeconds(const std::string& Path) {
  return std::atof(ShText("ffmpeg -v error -i " + Q(Path) + " -f s16le -ac 1 -ar 1000 - | wc -c").c_str()) / 2000.0;
}

struct Serve : ::testing::Test {
  void SetUp() override {
    dir = FreshTestDir();
    Sh("mkdir -p " + Q(dir + "/music"));
    // 10 s in all: a 2 s and an 8 s source of different rates and channels (long enough for
    // a listener to join late on a busy machine).
    Sh("sox -n -r 44100 -c 2 -b 16 " + Q(dir + "/music/1.wav") + " synth 2 sine 440 vol 0.5");
    Sh("sox -n -r 48000 -c 1 -b 16 " + Q(dir + "/music/2.wav") + " synth 8 sine 660 vol 0.5");
  }
  std::string dir;
};

TEST_F(Serve, ClientsGetBothSourcesWholeAndALateOneFromWhereItJoined) {
  Server server(dir, {"--serve", "0", "--serve-address", "127.0.0.1", "music"});
  ASSERT_TRUE(server.WaitFor("mmsh://")) << server.Err();
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Out();
  auto first = Record(port, dir + "/first.asf");
  auto second = Record(port, dir + "/second.asf");
  ASSERT_TRUE(server.WaitFor("playing 2/2: 2.wav"));
  // Past what a joining player is given of the moments before it joined.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  auto late = Record(port, dir + "/late.asf");
  EXPECT_EQ(first.get(), "0\n");
  EXPECT_EQ(second.get(), "0\n");
  EXPECT_EQ(late.get(), "0\n");
  EXPECT_EQ(server.Wait(), 0) << server.Err();
  for (const char* name : {"first.asf", "second.asf"}) {
    EXPECT_EQ(Probe(dir + "/" + name, "stream=codec_name"), "wmav2") << name;
    EXPECT_GE(DecodedSeconds(dir + "/" + name), 9.95) << name;
  }
  const double lateSeconds = DecodedSeconds(dir + "/late.asf");
  EXPECT_GT(lateSeconds, 0.3);
  EXPECT_LT(lateSeconds, 9.0);
  const std::string out = server.Out();
  EXPECT_NE(out.find("playing 1/2: 1.wav (0:02)"), std::string::npos) << out;
  EXPECT_NE(out.find("client 127.0.0.1:"), std::string::npos) << out;
  EXPECT_NE(out.find(" left ("), std::string::npos) << out;
}

// A client that asks for the stream and never reads is let go; the other gets it all and
// the program ends by itself.
TEST_F(Serve, AStalledClientDoesNotHoldUpTheOther) {
  Server server(dir, {"--serve", "0", "--serve-address", "127.0.0.1", "music"});
  ASSERT_TRUE(server.WaitFor("mmsh://")) << server.Err();
  const int port = server.Port();
  const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::send(stalled, kPlay, std::strlen(kPlay), MSG_NOSIGNAL), static_cast<ssize_t>(std::strlen(kPlay)));
  auto reader = Record(port, dir + "/reader.asf");
  EXPECT_EQ(reader.get(), "0\n");
  EXPECT_EQ(server.Wait(), 0) << server.Err();
  EXPECT_GE(DecodedSeconds(dir + "/reader.asf"), 9.95);
  ::close(stalled);
}

TEST_F(Serve, CtrlCEndsTheStreamWith130) {
  Server server(dir, {"--serve", "0", "--loop", "music"});
  ASSERT_TRUE(server.WaitFor("mmsh://")) << server.Err();
  EXPECT_NE(server.Out().find("every address (IPv6 and IPv4)"), std::string::npos) << server.Out();
  server.Signal(SIGINT);
  EXPECT_EQ(server.Wait(std::chrono::seconds(20)), 130) << server.Err();
  EXPECT_NE(server.Out().find("Stream stopped."), std::string::npos);
}

TEST_F(Serve, ATakenPortFailsWithAClearMessage) {
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t len = sizeof(addr);
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  const Outcome o = Convert(dir, "--serve " + port + " --serve-address 127.0.0.1 music");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cannot listen on port " + port + " (127.0.0.1): Address already in use"), std::string::npos)
      << o.err;
  ::close(taken);
}

// Sources that cannot be played are named with their reason; with none left the stream
// does not start.
TEST_F(Serve, NothingPlayableFailsWithTheReasons) {
  Sh("mkdir -p " + Q(dir + "/bad") + " && echo 'not audio' > " + Q(dir + "/bad/x.wav"));
  const Outcome o = Convert(dir, "--serve 0 --serve-address 127.0.0.1 bad/x.wav");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("bad/x.wav: skipped: "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("None of the sources can be played."), std::string::npos) << o.err;
  // A WAV whose data chunk is empty opens, but gives no sound.
  Sh("sox -n -r 44100 -c 2 -b 16 " + Q(dir + "/bad/empty.wav") + " trim 0 0");
  const Outcome empty = Convert(dir, "--serve 0 --serve-address 127.0.0.1 bad/empty.wav");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("none of the sources gave any sound"), std::string::npos) << empty.err;
}

TEST_F(Serve, WrongCommandLinesAreRefused) {
  struct Case {
    const char* args;
    const char* message;
  };
  for (const Case& c : {Case{"--serve 0", "--serve needs files or folders"},
                        Case{"--serve 70000 music", "--serve needs a port from 0 to 65535"},
                        Case{"--serve 0 --serve-address example.org music", "numeric IPv4 or IPv6 address"},
                        Case{"--serve 0 --max-clients 0 music", "--max-clients needs a number"},
                        Case{"--serve 0 -b 330 music", "bitrate 330 is out of range: wma accepts 24\u2013320 kbit/s"},
                        Case{"--serve 0 -f mp3 music", "-f is not an option of --serve"}}) {
    const Outcome o = Convert(dir, c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << "\n" << o.err;
  }
}

}  // namespace
}  // namespace zelvo::clitest
