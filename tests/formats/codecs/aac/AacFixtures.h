#pragma once
// Fixtures and referees for the AAC tests: files made by ffmpeg's native AAC encoder, PCM
// decoded by the faad tool (the same decoder library, through its own front end) and
// ffprobe's view of a file.
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::testing {

struct AacSource {
  int channels = 2;
  int rate = 44100;
  double seconds = 2.0;
};

// Encodes a tone with noise (so frames differ) into Path; the container follows the
// extension (.m4a/.mp4 MP4, .aac ADTS). Extra ffmpeg options go before the output name.
bool MakeAac(const std::string& Path, const AacSource& Source, const std::string& Extra = "");

// 16-bit interleaved PCM as faad decodes the file (5.1 in WAV order).
std::vector<uint8_t> FaadPcm(const std::string& Path);

// One ffprobe value of the first audio stream or of the format, e.g. "stream=bit_rate".
std::string ProbeValue(const std::string& Path, const std::string& Entry);

// Offset of the first occurrence of Needle in Bytes; npos when absent.
size_t Find(const std::vector<uint8_t>& Bytes, const std::vector<uint8_t>& Needle, size_t From = 0);

}  // namespace zelvo::testing
