/*
 * ConvertWaveFile checks the source and target with stat, then opens the source through TWaveIn.
 * It reserves a hidden temporary file beside the target and runs TWaveOut into it, pumping events
 * on the calling thread until the run is done or Interrupted is set. Only a finished run with no
 * exception message gets its permissions set and is renamed over the target. Every failing path
 * after the reservation unlinks the temporary. The helpers split paths and format the one-line
 * summary.
 */
#include "WaveConversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "Au_Classes.h"
#include "Au_Wave.h"

namespace zelvo::cli {
namespace {

TConversionResult Failure(const std::string& message) { return {false, false, message}; }

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A bare name lives in ".", and a file directly under the root keeps "/" as its folder.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reserves a fresh file beside the target for writing; empty with errno set on failure.
std::string ReserveTemporary(const std::string& target) {
  // Stays in the target's folder because rename cannot move a file across file systems:
  // "out/a.wav" gives "out/.a.wav.XXXXXX".
  std::string pattern = DirectoryOf(target) + "/." + BaseName(target) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  ::close(fd);
  return name.data();
}

std::string Describe(uint32_t rate, uint32_t bits, uint32_t channels, int64_t frames) {
  const char* layout = channels == 1 ? "mono" : channels == 2 ? "stereo" : nullptr;
  char text[160];
  // 441000 frames at 44100 Hz gives "10.0 s", and a zero rate gives 0 instead of dividing by zero.
  const double seconds = rate == 0 ? 0.0 : static_cast<double>(frames) / rate;
  if (layout != nullptr) {
    std::snprintf(text, sizeof text, "%.1f s, %u Hz, %u-bit %s", seconds, rate, bits, layout);
  } else {
    std::snprintf(text, sizeof text, "%.1f s, %u Hz, %u-bit, %u channels", seconds, rate, bits, channels);
  }
  return text;
}

}  // namespace

TConversionResult ConvertWaveFile(const std::string& Source, const std::string& Target,
                                  TConsoleProgress& Progress, const std::atomic<bool>& Interrupted) {
  struct stat src {};
  if (::stat(Source.c_str(), &src) != 0) return Failure(Source + ": " + std::strerror(errno));
  if (S_ISDIR(src.st_mode)) return Failure(Source + ": " + std::strerror(EISDIR));
  struct stat dst {};
  if (::stat(Target.c_str(), &dst) == 0) {
    // The same device and inode means the same file, even under another name or through a link.
    if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
      return Failure(Target + ": the target is the source itself");
    if (S_ISDIR(dst.st_mode)) return Failure(Target + ": " + std::strerror(EISDIR));
  }

  TWaveIn in;
  in.SetFileName(Source);
  try {
    in.SampleRate();  // opens the source: an unreadable file says why here
  } catch (const std::exception& e) {
    return Failure(Source + ": " + e.what());
  }
  // Reading the header may succeed without it being a format TWaveIn accepts.
  if (!in.Valid()) return Failure(Source + ": not a WAV file this program can decode");
  const uint32_t rate = in.SampleRate(), bits = in.BitsPerSample(), channels = in.Channels();
  const int64_t frames = in.TotalSamples();

  const std::string temporary = ReserveTemporary(Target);
  // errno comes from mkstemp and is reported under the target's name.
  if (temporary.empty()) return Failure(Target + ": " + std::strerror(errno));

  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(temporary);
  bool done = false;
  // The callbacks capture locals by reference and fire from the waiting loop below on this thread.
  out.SetOnDone([&](TComponent*) { done = true; });
  out.SetOnProgress([&](TComponent*) { Progress.Update(out.Progress()); });
  Progress.Start(BaseName(Source));
  try {
    out.Run();
  } catch (const std::exception& e) {
    ::unlink(temporary.c_str());
    return Failure(e.what());
  }
  while (!done && !Interrupted.load()) WaitAndCheckSynchronize(std::chrono::milliseconds(50));
  if (!done) {
    // The writer is stopped before its temporary is removed.
    out.Stop(false);
    ::unlink(temporary.c_str());
    return {false, true, "interrupted; " + Target + " was not written"};
  }
  // done only means the run ended; an error raised during it comes back through ExceptionMessage.
  const std::string error = out.ExceptionMessage();
  if (!error.empty()) {
    ::unlink(temporary.c_str());
    return Failure(error);
  }
  // The new file gets the permissions a newly created one would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temporary.c_str(), 0666 & ~mask);
  if (::rename(temporary.c_str(), Target.c_str()) != 0) {
    // Saved before unlink, which may change errno.
    const int err = errno;
    ::unlink(temporary.c_str());
    return Failure(Target + ": " + std::strerror(err));
  }
  return {true, false, Source + " -> " + Target + " (" + Describe(rate, bits, channels, frames) + ")"};
}

}  // namespace zelvo::cli
