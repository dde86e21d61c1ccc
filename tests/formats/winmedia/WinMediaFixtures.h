#pragma once
// Referee files for the Windows Media tests, made at test time by sox, ffmpeg and lame, and
// the referees' own decoding of them.
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {
class TAuInput;
}

namespace zelvo::test {

using Bytes = std::vector<uint8_t>;

// Runs a shell command and returns its standard output; fails the test on a non-zero exit.
std::string Shell(const std::string& command);
std::string Quote(const std::string& s);

// The folder for generated files (under the build tree).
std::string FixtureDir();
// A file in FixtureDir made once by Command, where {out} names the target and {in:NAME}
// another fixture (made first).
std::string Fixture(const std::string& name);

// What ffmpeg decodes the file to, as interleaved little-endian PCM ("s16le", "s24le").
// extra goes before the output options (e.g. "-ac 2").
Bytes FfmpegDecode(const std::string& path, const std::string& sampleFormat = "s16le",
                   const std::string& extra = "");

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// Everything an input hands out in one run (Init, GetData until the end, Flush).
Bytes ReadAllPcm(TAuInput& input, uint32_t block = 4096);

// Where two PCM byte strings first differ, or -1 when equal (lengths included).
int64_t FirstDifference(const Bytes& a, const Bytes& b);

}  // namespace zelvo::test
