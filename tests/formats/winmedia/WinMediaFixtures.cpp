/*
 * Makes the referee files that the Windows Media tests read, and the referees' decodings of them.
 * Fixture looks a name up in a fixed table of shell commands and makes each {in:NAME} input first
 * by calling itself. It then runs the command through Shell into a temporary file and renames that
 * file into FixtureDir, so a later call finds the non-empty file and returns at once. Shell and
 * FfmpegDecode hand back a command's standard output, while ReadAllPcm and FirstDifference read
 * and compare what a component decodes.
 */
#include "WinMediaFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "Au_Classes.h"
#include "Subprocess.h"

namespace zelvo::test {

namespace {

// name -> shell command; {out} is the file to make, {in:NAME} another fixture.
const std::map<std::string, std::string>& Recipes() {
  // Built once on first call; a name missing from this table makes Fixture fail the test.
  static const std::map<std::string, std::string> recipes = {
      // Sources: a different tone per channel, so swapped or dropped channels show.
      {"stereo44.wav", "sox -n -r 44100 -c 2 -b 16 {out} synth 2 sine 440 sine 660 vol 0.5"},
      {"stereo32.wav", "sox -n -r 32000 -c 2 -b 16 {out} synth 1.5 sine 300 sine 500 vol 0.5"},
      {"stereo48.wav", "sox -n -r 48000 -c 2 -b 16 {out} synth 1.5 sine 350 sine 750 vol 0.5"},
      {"mono44.wav", "sox -n -r 44100 -c 1 -b 16 {out} synth 1.5 sine 523 vol 0.5"},
      {"six48.wav",
       "sox -n -r 48000 -c 6 -b 24 {out} synth 1 sine 200 sine 300 sine 400 sine 500 sine 600 "
       "sine 700 vol 0.4"},
      {"long44.wav", "sox -n -r 44100 -c 2 -b 16 {out} synth 8 sine 220-880 sine 660 vol 0.5"},
      // For the stream server: a short one played in real time, a long one sent at once.
      {"stream3.wav", "sox -n -r 44100 -c 2 -b 16 {out} synth 3 sine 330 sine 550 vol 0.5"},
      {"minute44.wav", "sox -n -r 44100 -c 2 -b 16 {out} synth 60 sine 220-880 sine 660 vol 0.5"},
      // WMA by ffmpeg.
      {"wmav2.wma", "ffmpeg -v error -y -i {in:stereo44.wav} -c:a wmav2 -b:a 128k "
                    "-metadata artist='Иван Петров' -metadata title='Песня' -metadata album='Альбом' "
                    "-metadata genre=Rock -metadata track=7 -metadata date=2019 "
                    "-metadata copyright='(c) Zelvo' {out}"},
      {"wmav1.wma", "ffmpeg -v error -y -i {in:stereo32.wav} -c:a wmav1 -b:a 64k {out}"},
      {"wmav2mono.wma", "ffmpeg -v error -y -i {in:mono44.wav} -c:a wmav2 -b:a 64k {out}"},
      {"long.wma", "ffmpeg -v error -y -i {in:long44.wav} -c:a wmav2 -b:a 128k {out}"},
      // A six-channel 24-bit stream in ASF (PCM, which the runtime decodes like any codec).
      {"six.wma", "ffmpeg -v error -y -i {in:six48.wav} -c:a pcm_s24le -f asf {out}"},
      // MP3 by lame.
      {"cbr.mp3", "lame --quiet -b 128 {in:stereo44.wav} {out}"},
      {"vbr.mp3", "lame --quiet -V 2 {in:stereo44.wav} {out}"},
      {"mono.mp3", "lame --quiet -b 64 {in:mono44.wav} {out}"},
      {"r32.mp3", "lame --quiet -b 96 {in:stereo32.wav} {out}"},
      {"r48.mp3", "lame --quiet -V 4 {in:stereo48.wav} {out}"},
      {"long.mp3", "lame --quiet -b 160 {in:long44.wav} {out}"},
      // VBR without a Xing header: only the frames themselves tell the length.
      {"vbr-noheader.mp3", "lame --quiet -V 2 -t {in:long44.wav} {out}"},
      {"r24.mp3", "sox -n -r 24000 -c 2 -b 16 -t wav - synth 1.3 sine 300 sine 500 vol 0.5 | "
                  "lame --quiet -b 64 - {out}"},
      {"id3v23.mp3", "lame --quiet -b 128 --id3v2-only --id3v2-utf16 --ta 'Иван Петров' "
                     "--tt 'Песня' --tl 'Альбом' --tg Rock --tn 7 --ty 2019 {in:stereo44.wav} {out}"},
      {"id3v24.mp3", "ffmpeg -v error -y -i {in:cbr.mp3} -c copy -id3v2_version 4 "
                     "-metadata artist='Мария' -metadata title='Вальс' -metadata album='Сборник' "
                     "-metadata genre=Jazz -metadata track=3/12 -metadata date=2021-05-03 "
                     "-metadata copyright='(c) 2021' {out}"},
      {"id3v1.mp3", "lame --quiet -b 128 --id3v1-only --ta 'John Smith' --tt 'Old Song' "
                    "--tl 'Old Album' --ty 1999 --tn 4 --tg Blues {in:stereo44.wav} {out}"},
  };
  return recipes;
}

}  // namespace

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // Each embedded quote closes the quoted text, adds an escaped quote and reopens it, so it's
    // becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

std::string Shell(const std::string& command) {
  std::string out;
  // The command is passed through InRefereeLocale before popen hands it to the shell.
  FILE* p = ::popen(zelvo::testing::InRefereeLocale(command).c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run: " << command;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  // The output is still returned when the command failed, after the test has been marked failed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed: " << command;
  return out;
}

std::string FixtureDir() {
  const std::string dir = std::string(ZELVO_TEST_TMP) + "/winmedia";
  ::mkdir(ZELVO_TEST_TMP, 0755);
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

std::string Fixture(const std::string& name) {
  // The mutex is recursive because Fixture calls itself for inputs while holding it; a plain mutex
  // would deadlock on the first recipe with an {in:...}.
  static std::recursive_mutex lock;
  std::lock_guard guard(lock);
  const std::string path = FixtureDir() + "/" + name;
  struct stat st;
  // A non-empty file counts as made; an empty one, such as a failed earlier run can leave, is made
  // again.
  if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
  const auto it = Recipes().find(name);
  if (it == Recipes().end()) {
    ADD_FAILURE() << "no recipe for " << name;
    return path;
  }
  std::string cmd = it->second;
  // For "{in:stereo44.wav}" the name is the text between "{in:" and '}'. The whole placeholder is
  // replaced with the quoted path of the made input, and the search then starts again on the
  // edited command.
  for (size_t at; (at = cmd.find("{in:")) != std::string::npos;) {
    const size_t end = cmd.find('}', at);
    const std::string input = Fixture(cmd.substr(at + 4, end - at - 4));
    cmd.replace(at, end - at + 1, Quote(input));
  }
  // Made under a temporary name, so an interrupted run leaves no half file behind.
  const std::string part = path + ".part." + std::to_string(::getpid());
  const size_t out = cmd.find("{out}");
  // The temporary name keeps the fixture's extension at its end, since ffmpeg picks the output
  // format from it: wmav2.wma is written as wmav2.wma.part.<pid>.wma.
  const std::string ext = name.substr(name.rfind('.'));
  cmd.replace(out, 5, Quote(part + ext));
  Shell(cmd);
  // rename swaps the finished file in under its final name in one step.
  std::rename((part + ext).c_str(), path.c_str());
  return path;
}

Bytes FfmpegDecode(const std::string& path, const std::string& sampleFormat,
                   const std::string& extra) {
  // extra is placed between the input and the output options; "-" sends the raw PCM to standard
  // output.
  const std::string out = Shell("ffmpeg -v error -i " + Quote(path) + " " + extra + " -f " +
                                sampleFormat + " -");
  return Bytes(out.begin(), out.end());
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // Reads the whole file; a missing file gives an empty buffer.
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Calls Init, then GetData with block as the requested size until a call yields 0 bytes, appending
// each block as it arrives; Flush ends the run.
Bytes ReadAllPcm(TAuInput& input, uint32_t block) {
  Bytes pcm;
  input.Init();
  for (;;) {
    uint8_t* data = nullptr;
    uint32_t bytes = block;
    input.GetData(data, bytes);
    if (bytes == 0) break;
    pcm.insert(pcm.end(), data, data + bytes);
  }
  input.Flush();
  return pcm;
}

int64_t FirstDifference(const Bytes& a, const Bytes& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<int64_t>(i);
  // Example: {1,2} against {1,2,3} gives 2, the shorter length, because a prefix does not count as
  // equal.
  return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

}  // namespace zelvo::test
