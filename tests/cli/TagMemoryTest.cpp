// A source whose tag holds a value of a hundred megabytes converts in memory far below the
// tag's size: every reader of the source's tags (the decoder's, the program's own, TagLib's
// for the tag transfer) keeps within bounds, and the target still gets the value's first
// 64 KiB with the usual warning.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CliTestSupport.h"

extern char** environ;

namespace {

using namespace zelvo::clitest;
using zelvo::testing::Bytes;
using zelvo::testing::ReadFileBytes;
namespace fs = std::filesystem;

constexpr uint32_t kHugeValue = 100'000'000;

std::string BigEndian32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Synchsafe(uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F), static_cast<char>((v >> 7) & 0x7F),
          static_cast<char>(v & 0x7F)};
}
std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// Writes Count copies of Byte in large pieces (quick, and never all in memory at once).
void Fill(std::ofstream& Out, char Byte, uint64_t Count) {
  const std::string piece(1 << 20, Byte);
  for (; Count > 0;) {
    const uint64_t n = std::min<uint64_t>(Count, piece.size());
    Out.write(piece.data(), static_cast<std::streamsize>(n));
    Count -= n;
  }
}

// An ID3v2.3 tag: the artist "Someone" and one frame of HugeBytes bytes after Head (a title
// of 't', or a front cover).
struct THugeFrame {
  std::string Id, Head;
  char Fill = 't';
};
uint64_t Id3v2Size(const THugeFrame& F, uint32_t Value) { return 10 + (10 + 8) + 10 + F.Head.size() + Value; }
void WriteId3v2(std::ofstream& Out, const THugeFrame& F, uint32_t Value) {
  Out << "ID3" << '\3' << '\0' << '\0' << Synchsafe(static_cast<uint32_t>(Id3v2Size(F, Value) - 10));
  Out << "TPE1" << BigEndian32(8) << std::string(2, '\0') << '\0' << "Someone";
  Out << F.Id << BigEndian32(static_cast<uint32_t>(F.Head.size() + Value)) << std::string(2, '\0') << F.Head;
  Fill(Out, F.Fill, Value);
}

const THugeFrame kTitle{"TIT2", std::string(1, '\0'), 't'};
const THugeFrame kCover{"APIC", std::string("\0image/jpeg\0\3\0", 14), '\x55'};

// The tag in front of a short MP3 stream.
void Mp3With(const std::string& Dir, const std::string& Name, uint32_t Value, const THugeFrame& F) {
  ASSERT_TRUE(Sh("ffmpeg -v error -nostdin -y -f lavfi -i sine=duration=0.5 -c:a libmp3lame -id3v2_version 0 "
                 "-write_id3v1 0 " + Q(Dir + "/plain.mp3")));
  const Bytes audio = ReadFileBytes(Dir + "/plain.mp3");
  std::ofstream out(Dir + "/" + Name, std::ios::binary);
  WriteId3v2(out, F, Value);
  out.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
  ASSERT_TRUE(out.good());
}

// A short WAV file with the tag in an "id3 " chunk after its data.
void WavWithId3Chunk(const std::string& Dir, const std::string& Name, uint32_t Value, const THugeFrame& F) {
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(Dir + "/plain.wav") + " synth 0.5 sine 440"));
  const Bytes wav = ReadFileBytes(Dir + "/plain.wav");
  ASSERT_GT(wav.size(), 12u);
  const uint64_t tag = Id3v2Size(F, Value);
  std::ofstream out(Dir + "/" + Name, std::ios::binary);
  out << "RIFF" << Le32(static_cast<uint32_t>(wav.size() - 8 + 8 + tag)) << "WAVE";
  out.write(reinterpret_cast<const char*>(wav.data()) + 12, static_cast<std::streamsize>(wav.size() - 12));
  out << "id3 " << Le32(static_cast<uint32_t>(tag));
  WriteId3v2(out, F, Value);
  ASSERT_TRUE(out.good());
}

// A short WAV file whose LIST INFO chunk holds the artist and a title of Value 't'.
void WavWithInfoTitle(const std::string& Dir, const std::string& Name, uint32_t Value) {
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(Dir + "/plain.wav") + " synth 0.5 sine 440"));
  const Bytes wav = ReadFileBytes(Dir + "/plain.wav");
  ASSERT_GT(wav.size(), 12u);
  const uint32_t list = 4 + (8 + 8) + (8 + Value);
  std::ofstream out(Dir + "/" + Name, std::ios::binary);
  out << "RIFF" << Le32(static_cast<uint32_t>(wav.size() - 8 + 8 + list)) << "WAVE";
  out.write(reinterpret_cast<const char*>(wav.data()) + 12, static_cast<std::streamsize>(wav.size() - 12));
  out << "LIST" << Le32(list) << "INFO" << "IART" << Le32(8) << std::string("Someone\0", 8);
  out << "INAM" << Le32(Value);
  Fill(out, 't', Value);
  ASSERT_TRUE(out.good());
}

// The tag of a file of Codec (ffmpeg's encoder; the container by the name), from ffmpeg's
// metadata file.
void FfmpegWithTitle(const std::string& Dir, const std::string& Name, uint32_t Value, const std::string& Codec) {
  {
    std::ofstream meta(Dir + "/meta.txt", std::ios::binary);
    meta << ";FFMETADATA1\nartist=Someone\ntitle=";
    Fill(meta, 't', Value);
    meta << "\n";
  }
  ASSERT_TRUE(Sh("ffmpeg -v error -nostdin -y -f lavfi -i sine=duration=0.5 -i " + Q(Dir + "/meta.txt") +
                 " -map_metadata 1 -c:a " + Codec + " " + Q(Dir + "/" + Name)));
  fs::remove(Dir + "/meta.txt");
}

// A FLAC file whose VORBIS_COMMENT block holds the artist and a title of 't', at most as
// large as the format allows (16 MiB).
void FlacWithTitle(const std::string& Dir, const std::string& Name, uint32_t Value) {
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(Dir + "/plain.flac") + " synth 0.5 sine 440"));
  const Bytes flac = ReadFileBytes(Dir + "/plain.flac");
  ASSERT_GT(flac.size(), 8u);
  std::ofstream out(Dir + "/" + Name, std::ios::binary);
  out << "fLaC";
  // The stream's own blocks but its comment and padding, then the comment, last.
  size_t at = 4;
  for (bool last = false; !last && at + 4 <= flac.size();) {
    last = (flac[at] & 0x80) != 0;
    const size_t length = (size_t{flac[at + 1]} << 16) | (size_t{flac[at + 2]} << 8) | flac[at + 3];
    const int type = flac[at] & 0x7F;
    if (type != 4 && type != 1) {
      out << static_cast<char>(type);
      out.write(reinterpret_cast<const char*>(flac.data()) + at + 1, static_cast<std::streamsize>(3 + length));
    }
    at += 4 + length;
  }
  const uint32_t title = std::min<uint32_t>(Value, (1u << 24) - 1 - 4 - 4 - 4 - 14 - 4 - 6);
  const uint32_t block = 4 + 0 + 4 + (4 + 14) + (4 + 6 + title);
  out << static_cast<char>(0x84) << static_cast<char>(block >> 16) << static_cast<char>(block >> 8)
      << static_cast<char>(block);
  out << Le32(0) << Le32(2) << Le32(14) << "ARTIST=Someone" << Le32(6 + title) << "TITLE=";
  Fill(out, 't', title);
  out.write(reinterpret_cast<const char*>(flac.data()) + at, static_cast<std::streamsize>(flac.size() - at));
  ASSERT_TRUE(out.good());
}

// Runs zelvo-convert with Args (no shell) in Dir; its standard error goes to Err. Returns the
// exit status and the run's peak resident memory in KiB.
std::pair<int, long> ConvertMeasured(const std::string& Dir, std::vector<std::string> Args, const std::string& Err) {
  Args.insert(Args.begin(), ZELVO_CONVERT);
  std::vector<char*> argv;
  for (std::string& a : Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, Dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, ZELVO_CONVERT, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, 0};
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return {-1, 0};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

struct TCase {
  const char* Name;
  std::function<void(const std::string& Dir, const std::string& Name, uint32_t Value)> Make;
  const char* Warning;  // after "zelvo-convert: warning: NAME: "
  bool TitleKept;       // the target's title is the value's first 64 KiB (else none)
};

// Each source is converted twice: with a value of a hundred megabytes, and with a short one
// as the measure of what the conversion itself takes (sanitizer builds take far more than a
// plain one). The huge value may cost a few megabytes more, never anything near its size
// (loading the tag whole took ten times its size).
TEST(TagMemory, AHugeTagValueConvertsInBoundedMemory) {
  const char* shortened = "a tag text longer than 64 KiB was shortened";
  const TCase cases[] = {
      {"title.mp3", [](auto& d, auto& n, uint32_t v) { Mp3With(d, n, v, kTitle); }, shortened, true},
      {"cover.mp3", [](auto& d, auto& n, uint32_t v) { Mp3With(d, n, v, kCover); },
       "PICTURE:Front Cover (95.4 MiB) is larger than 16 MiB and was left out", false},
      {"id3chunk.wav", [](auto& d, auto& n, uint32_t v) { WavWithId3Chunk(d, n, v, kTitle); }, shortened, true},
      {"info.wav", WavWithInfoTitle, shortened, true},
      {"title.ogg", [](auto& d, auto& n, uint32_t v) { FfmpegWithTitle(d, n, v, "libvorbis"); }, shortened, true},
      {"title.opus", [](auto& d, auto& n, uint32_t v) { FfmpegWithTitle(d, n, v, "libopus"); }, shortened, true},
      {"title.m4a", [](auto& d, auto& n, uint32_t v) { FfmpegWithTitle(d, n, v, "aac -movflags +faststart"); },
       shortened, true},
      {"title.flac", FlacWithTitle, shortened, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = FreshTestDir();
    fs::create_directories(dir + "/small");
    c.Make(dir + "/small", c.Name, 1000);
    const auto [smallStatus, smallPeakKiB] =
        ConvertMeasured(dir + "/small", {c.Name, "-f", "flac", "-o", "out"}, dir + "/small/err");
    ASSERT_EQ(smallStatus, 0) << ReadText(dir + "/small/err");

    c.Make(dir, c.Name, kHugeValue);
    ASSERT_GT(fs::file_size(dir + "/" + c.Name), 16u << 20);
    const auto [status, peakKiB] = ConvertMeasured(dir, {c.Name, "-f", "flac", "-o", "out"}, dir + "/err");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadText(dir + "/err"), std::string("zelvo-convert: warning: ") + c.Name + ": " + c.Warning + "\n");
    EXPECT_LT(peakKiB - smallPeakKiB, 16 * 1024) << "peak " << peakKiB << " KiB, with a short value " << smallPeakKiB;
    // The names from tags are read within bounds too.
    const auto [namedStatus, namedPeakKiB] =
        ConvertMeasured(dir, {c.Name, "--dry-run", "--name", "artist-title", "-o", "named"}, dir + "/named.err");
    EXPECT_EQ(namedStatus, 0) << ReadText(dir + "/named.err");
    EXPECT_LT(namedPeakKiB - smallPeakKiB, 16 * 1024) << "peak " << namedPeakKiB << " KiB, naming";
    const std::string target = dir + "/out/" + fs::path(c.Name).stem().string() + ".flac";
    EXPECT_EQ(ShText("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " + Q(target)),
              c.TitleKept ? std::string(32768, 't') + "\n" : "");
    EXPECT_EQ(ShText("ffprobe -v error -show_entries format_tags=artist -of default=nw=1:nk=1 " + Q(target)),
              "Someone\n");
    fs::remove_all(dir);
  }
}

}  // namespace
