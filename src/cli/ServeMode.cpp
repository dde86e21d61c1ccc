/*
 * Runs the --serve command. ParseServe reads its own options; RunServeMode then checks the WMA
 * writer, the sources and the port, feeds a TPlaylistInput into a TWMStreamedOut and waits in
 * short steps until the stream is done or a stop signal comes. Signal handlers only record the
 * first signal in gServeSignal, which the waiting loops poll. Listener arrivals and departures are
 * found by comparing multisets of "address:port" on each connect or disconnect event. Status goes
 * to stdout, kept on one redrawn line on a terminal, and errors go to stderr.
 */
#include "ServeMode.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "AnsiCodePage.h"
#include "Au_WinMedia.h"
#include "MainThreadQueue.h"
#include "FormatRegistry.h"
#include "PlaylistInput.h"
#include "SourceList.h"
#include "TagMapping.h"

namespace zelvo::cli {

namespace {

// The first stop signal (0: none); the exit status is 128 + its number, as for conversions.
std::atomic<int> gServeSignal{0};
extern "C" void OnServeInterrupt(int signal) {
  // The value is stored only while it is still 0, so a second Ctrl-C does not change the exit
  // status.
  int none = 0;
  gServeSignal.compare_exchange_strong(none, signal);
}

struct TServeOptions {
  uint32_t Port = 0;
  std::string Address;  // "" every address
  uint32_t MaxClients = 0;
  bool Loop = false;
  bool Recursive = false;
  std::string BitRate = "128";
  std::vector<std::string> Sources;
};

struct EServeUsage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::optional<uint32_t> Number(const std::string& Text, uint32_t Max) {
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), v);
  // Empty text, trailing characters such as "12x", a sign, overflow or a value above Max all give
  // nullopt.
  if (ec != std::errc() || end != Text.data() + Text.size() || Text.empty() || v > Max) return std::nullopt;
  return v;
}

bool ValidAddress(const std::string& Text) {
  in6_addr v6{};
  in_addr v4{};
  // inet_pton takes only numeric forms, so a host name fails both tests.
  return ::inet_pton(AF_INET6, Text.c_str(), &v6) == 1 || ::inet_pton(AF_INET, Text.c_str(), &v4) == 1;
}

TServeOptions ParseServe(const std::vector<std::string>& Args) {
  TServeOptions o;
  bool portSeen = false, ended = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    std::string arg = Args[i], value;
    // An argument not starting with '-', a lone "-", an empty one, or anything after "--" is a
    // source.
    if (ended || arg.empty() || arg[0] != '-' || arg == "-") {
      o.Sources.push_back(arg);
      continue;
    }
    if (arg == "--") {
      ended = true;
      continue;
    }
    // Only long options take "=VALUE"; e.g. "--serve=8000" splits into "--serve" and "8000".
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    } else if (arg.size() > 2 && arg[1] != '-' && arg.substr(0, 2) == "-b") {
      value = arg.substr(2);
      arg = "-b";
    } else if (arg == "--serve" || arg == "--serve-address" || arg == "--max-clients" || arg == "-b") {
      if (i + 1 >= Args.size()) throw EServeUsage(arg + " needs a value");
      value = Args[++i];
    }
    if (arg == "--serve") {
      const auto port = Number(value, 65535);
      if (!port) throw EServeUsage("--serve needs a port from 0 to 65535 (0 picks a free one), not '" + value + "'");
      o.Port = *port;
      portSeen = true;
    } else if (arg == "--serve-address") {
      if (!ValidAddress(value)) throw EServeUsage("--serve-address needs a numeric IPv4 or IPv6 address, not '" + value + "'");
      o.Address = value;
    } else if (arg == "--max-clients") {
      const auto n = Number(value, 1000);
      if (!n || *n == 0) throw EServeUsage("--max-clients needs a number from 1 to 1000, not '" + value + "'");
      o.MaxClients = *n;
    } else if (arg == "-b") {
      // "192" or "192k", as for conversions.
      const auto kbps = Number(!value.empty() && (value.back() == 'k' || value.back() == 'K')
                                   ? value.substr(0, value.size() - 1)
                                   : value,
                               100000);
      // The stream takes what WMA files take.
      const TFormatDescriptor* wma = TargetFormatByName("WMA");
      // The value must be one of the bitrates the WMA target accepts; with no WMA format
      // registered, every -b fails.
      if (!kbps || wma == nullptr || !wma->BitRates.Contains(static_cast<unsigned>(*kbps)))
        throw EServeUsage("bitrate " + value + " is out of range: wma accepts " +
                          (wma != nullptr ? wma->BitRates.Text() : std::string("none")));
      // Stored as plain digits, so "192k" becomes "192" for the std::stoul later on.
      o.BitRate = std::to_string(*kbps);
    } else if (arg == "--loop") {
      o.Loop = true;
    } else if (arg == "-r" || arg == "--recursive") {
      o.Recursive = true;
    } else {
      throw EServeUsage(arg + " is not an option of --serve");
    }
  }
  // Checked after the loop, so options and sources may come in any order.
  if (!portSeen) throw EServeUsage("--serve needs a port");
  if (o.Sources.empty()) throw EServeUsage("--serve needs files or folders to play");
  return o;
}

// Tries the port before the stream starts, so a taken one is said plainly; "" when free.
std::string PortProblem(const TServeOptions& o) {
  // Port 0 lets the system choose, so there is nothing to try beforehand.
  if (o.Port == 0) return {};
  sockaddr_storage addr{};
  socklen_t len = 0;
  in_addr v4{};
  // An IPv4 address is tried as IPv4; an empty address or an IPv6 one is tried as IPv6, with
  // in6addr_any when empty.
  if (!o.Address.empty() && ::inet_pton(AF_INET, o.Address.c_str(), &v4) == 1) {
    auto& a = reinterpret_cast<sockaddr_in&>(addr);
    a.sin_family = AF_INET;
    a.sin_addr = v4;
    a.sin_port = htons(static_cast<uint16_t>(o.Port));
    len = sizeof(a);
  } else {
    auto& a = reinterpret_cast<sockaddr_in6&>(addr);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    if (!o.Address.empty()) ::inet_pton(AF_INET6, o.Address.c_str(), &a.sin6_addr);
    a.sin6_port = htons(static_cast<uint16_t>(o.Port));
    len = sizeof(a);
  }
  const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};  // the stream's own opening says what is wrong
  const int one = 1, zero = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // With IPV6_V6ONLY off, the any-address test covers IPv4 as well as IPv6.
  if (addr.ss_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero));
  std::string problem;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) problem = std::strerror(errno);
  ::close(fd);
  return problem;
}

std::string Utf8(const std::u16string& Text) { return Utf16ToUtf8(Text); }

std::string HostPart(const std::string& Address) {
  // An IPv6 address contains ':', so it is bracketed before a port is added, e.g. "::1" becomes
  // "[::1]".
  return Address.find(':') != std::string::npos ? "[" + Address + "]" : Address;
}

std::string Clock(double Seconds) {
  const auto s = static_cast<long>(Seconds);
  char text[32];
  // E.g. 125.7 seconds becomes "2:05"; the fraction is dropped.
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// The file's name as a terminal may show it: control characters become '?'.
std::string ShownName(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return name;
}

// The listeners as "address:port", to tell who came and who left.
std::multiset<std::string> Listeners(TWMStreamedOut& Out) {
  // A multiset keeps duplicates, so the counts stay right when two connections give the same text.
  std::multiset<std::string> list;
  const int32_t count = Out.ConnectionsCount();
  for (int32_t i = 0; i < count; ++i) {
    const std::string address = Utf8(Out.ConnectionAddress(i));
    // Connections that report no address are left out.
    if (address.empty()) continue;
    list.insert(HostPart(address) + ":" + std::to_string(Out.GetConnectionInfo(i).Port));
  }
  return list;
}

}  // namespace

bool IsServeCommand(const std::vector<std::string>& Args) {
  for (const std::string& a : Args) {
    // Arguments after "--" are sources, so a file named "--serve" there does not select the
    // stream.
    if (a == "--") return false;
    if (a == "--serve" || a.rfind("--serve=", 0) == 0) return true;
  }
  return false;
}

std::string ServeUsageText() {
  return "\nLive stream:\n"
         "  zelvo-convert --serve PORT [--serve-address ADDR] [--max-clients N] [--loop] [-b KBPS] [-r] FILE|FOLDER...\n"
         "      plays the sources one after another as one live WMA stream at their own speed\n"
         "      (mmsh://HOST:PORT/), at 128 kbit/s unless -b says otherwise; PORT 0 picks a\n"
         "      free port. Every address (IPv6 and IPv4) unless --serve-address names one;\n"
         "      --loop starts the list again at its end; Ctrl-C ends the stream.\n";
}

int RunServeMode(const std::vector<std::string>& Args, const char* Program) {
  TServeOptions o;
  try {
    o = ParseServe(Args);
  } catch (const EServeUsage& e) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", Program, e.what(), Program);
    return 2;
  }
  MarkMainThread();
  const TFormatDescriptor* wma = TargetFormatByName("wma");
  if (const std::string problem = wma == nullptr ? "no WMA writer" : TargetFormatProblem(*wma); !problem.empty()) {
    std::fprintf(stderr, "%s: cannot stream WMA: %s\n", Program, problem.c_str());
    return 1;
  }
  const TSourceList sources = CollectSources(o.Sources, o.Recursive);
  // Collection errors are printed, but the stream still runs if some files were found.
  for (const auto& error : sources.Errors) std::fprintf(stderr, "%s: %s\n", Program, error.c_str());
  if (sources.Files.empty()) {
    std::fprintf(stderr, "%s: no audio files to play\n", Program);
    return 1;
  }
  const std::string where = o.Address.empty() ? "every address" : o.Address;
  // The port is tried before anything starts, so a taken port is reported here with the system's
  // reason.
  if (const std::string problem = PortProblem(o); !problem.empty()) {
    std::fprintf(stderr, "%s: cannot listen on port %u (%s): %s\n", Program, o.Port, where.c_str(), problem.c_str());
    return 1;
  }

  TWMStreamedOut out;
  TPlaylistInput playlist(
      sources.Files, o.Loop,
      [Program](const std::string& path, const std::string& reason) {
        std::fprintf(stderr, "%s: %s: skipped: %s\n", Program, path.c_str(), reason.c_str());
      },
      [&out](const TCommonTags& tags) {
        // The stream's header is made once: it carries the first source's tags.
        out.SetId3v2Tags(*Id3v2FromCommon(tags));
      });
  out.SetInput(&playlist);
  // o.BitRate always holds the digits ParseServe stored, or "128".
  out.SetDesiredBitrate(static_cast<uint32_t>(std::stoul(o.BitRate)));
  out.SetPort(o.Port);
  out.SetMaxClients(o.MaxClients);
  // Widened one byte at a time; ParseServe allowed only numeric addresses.
  out.SetListenAddress(std::u16string(o.Address.begin(), o.Address.end()));
  bool done = false;
  // On a terminal a status line under the others shows the source playing and its time.
  const bool live = ::isatty(STDOUT_FILENO) != 0;
  const auto line = [live](const std::string& text) {
    // On a terminal, "\r\033[K" erases the status line first so the message takes its place.
    std::printf("%s%s\n", live ? "\r\033[K" : "", text.c_str());
    std::fflush(stdout);
  };
  std::multiset<std::string> listeners;
  const auto tellListeners = [&] {
    const std::multiset<std::string> now = Listeners(out);
    const std::string count = " (" + std::to_string(now.size()) + " listening)";
    // A listener is reported once for each copy more in the new set, e.g. two entries where there
    // was one give one "connected" line.
    for (const auto& l : now)
      if (listeners.count(l) < now.count(l)) line("client " + l + " connected" + count);
    for (const auto& l : listeners)
      if (now.count(l) < listeners.count(l)) line("client " + l + " left" + count);
    listeners = now;
  };
  out.SetOnClientConnected([&](TComponent*) { tellListeners(); });
  out.SetOnClientDisconnected([&](TComponent*) { tellListeners(); });
  out.SetOnDone([&](TComponent*) { done = true; });

  struct sigaction sa {};
  sa.sa_handler = OnServeInterrupt;
  sigemptyset(&sa.sa_mask);
  // The handler only stores the signal, and the loops below act on it. SIGPIPE is ignored so that
  // a listener's closed connection does not end the process.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  out.Run();
  std::u16string address;
  uint32_t port = 0;
  // Waits 20 ms at a time until the stream reports where it listens, it ends, or a signal arrives.
  while (!done && gServeSignal.load() == 0 && !out.ListenAddress(address, port))
    WaitAndCheckSynchronize(std::chrono::milliseconds(20));
  // After a signal during startup the exit status is 128 plus the signal, e.g. 130 for SIGINT (2).
  if (done || port == 0) {
    if (out.IsBusy()) out.Stop(false);
    if (gServeSignal.load() != 0) return 128 + gServeSignal.load();
    const std::string error = out.ExceptionMessage();
    std::fprintf(stderr, "%s: the stream could not start on port %u (%s): %s\n", Program, o.Port, where.c_str(),
                 error.empty() ? "unknown error" : error.c_str());
    return 1;
  }
  std::string host = o.Address;
  if (host.empty()) {
    char name[256] = {};
    // Without --serve-address the machine's host name is shown, or "localhost" if it cannot be
    // read; one byte less is passed so the name stays NUL-terminated.
    host = ::gethostname(name, sizeof name - 1) == 0 && name[0] != 0 ? name : "localhost";
  }
  std::printf("Streaming %zu file(s) on %s port %u, %s kbit/s WMA\n", sources.Files.size(),
              o.Address.empty() ? "every address (IPv6 and IPv4)" : o.Address.c_str(), port, o.BitRate.c_str());
  std::printf("Open mmsh://%s:%u/ (ffplay, mpv, VLC; also http://%s:%u/ in VLC)\n", HostPart(host).c_str(), port,
              HostPart(host).c_str(), port);
  std::printf("Ctrl-C ends the stream.\n");
  std::fflush(stdout);

  uint64_t shown = 0;
  while (!done) {
    if (gServeSignal.load() != 0) {
      out.Stop(false);
      line("Stream stopped.");
      return 128 + gServeSignal.load();
    }
    WaitAndCheckSynchronize(std::chrono::milliseconds(100));
    const TNowPlaying now = playlist.NowPlaying();
    if (now.Started != shown) {
      shown = now.Started;
      line("playing " + std::to_string(now.Index + 1) + "/" + std::to_string(sources.Files.size()) + ": " +
           ShownName(now.Path) + " (" + (now.Length > 0 ? Clock(now.Length) : std::string("length unknown")) + ")");
    }
    // The status line has no newline, so the next line() call erases it before printing.
    if (live && now.Started > 0) {
      std::printf("\r\033[K  %s  %s / %s", ShownName(now.Path).c_str(), Clock(now.Seconds).c_str(),
                  now.Length > 0 ? Clock(now.Length).c_str() : "?");
      std::fflush(stdout);
    }
  }
  std::string error = out.ExceptionMessage();
  // A stream that ended without reading any frame counts as failed even without an exception.
  if (error.empty() && playlist.NowPlaying().FramesRead == 0) error = "none of the sources gave any sound";
  if (!error.empty()) {
    // Clears the status line before the error goes to stderr.
    if (live) line("");
    std::fprintf(stderr, "%s: the stream failed: %s\n", Program, error.c_str());
    return 1;
  }
  line("Stream ended.");
  return 0;
}

}  // namespace zelvo::cli
