#include "Referees.h"

#include <filesystem>
#include <sstream>

#include "Subprocess.h"
#include "TestFiles.h"
#include "WavBytes.h"

namespace zelvo::testing {

std::map<std::string, std::string> ProbeFields(const std::string& path, const std::string& entries) {
  std::map<std::string, std::string> fields;
  int status = 0;
  const std::string out = RunCommand("ffprobe -v error -select_streams a:0 -show_entries " + entries +
                                         " -of default=noprint_wrappers=1 " + ShellQuote(path) + " 2>/dev/null",
                                     &status);
  if (status != 0) return fields;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

std::string Probe(const std::string& path, const std::string& entries) {
  std::string out = ShText("ffprobe -v error -select_streams a:0 -show_entries " + entries +
                           " -of default=nw=1:nk=1 " + ShellQuote(path));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<int16_t> DecodeWithOggdec(const std::string& path) {
  const std::string raw = path + ".oggdec.raw";
  std::filesystem::remove(raw);
  RunCommand("oggdec -Q -R -o " + ShellQuote(raw) + " " + ShellQuote(path) + " 2>&1");
  return AsSamples(ReadFileBytes(raw));
}

std::vector<int16_t> DecodeWithOggdecInWavOrder(const std::string& path) {
  const std::string wav = path + ".oggdec.wav", raw = path + ".oggdec.s16";
  std::filesystem::remove(wav);
  std::filesystem::remove(raw);
  // oggdec's WAV output puts the channels in WAV order (its raw output keeps Vorbis order).
  RunCommand("oggdec -Q -o " + ShellQuote(wav) + " " + ShellQuote(path) + " 2>&1 && sox " +
             ShellQuote(wav) + " -t s16 " + ShellQuote(raw) + " 2>&1");
  return AsSamples(ReadFileBytes(raw));
}

std::vector<int16_t> Mpg123Samples(const std::string& path, int* exitStatus) {
  const std::string raw = RunCommand("mpg123 -q -e s16 -s " + ShellQuote(path) + " 2>/dev/null", exitStatus);
  return AsSamples(std::vector<uint8_t>(raw.begin(), raw.end()));
}

bool EncodeWithFlacTool(const std::vector<uint8_t>& pcm, const PcmFormat& format,
                        const std::string& flacPath, const std::string& options) {
  const std::string raw = flacPath + ".raw";
  WriteFileBytes(raw, pcm);
  int status = -1;
  RunCommand("flac -s -f --force-raw-format --endian=little --sign=" +
                 std::string(format.bits == 8 ? "unsigned" : "signed") +
                 " --channels=" + std::to_string(format.channels) +
                 " --bps=" + std::to_string(format.bits) +
                 " --sample-rate=" + std::to_string(format.rate) + " " + options + " -o " +
                 ShellQuote(flacPath) + " " + ShellQuote(raw) + " 2>&1",
             &status);
  std::filesystem::remove(raw);
  return status == 0;
}

bool EncodeValidBitsWithFlacTool(const std::vector<uint8_t>& pcm, const PcmFormat& format,
                                 uint32_t validBits, const std::string& flacPath) {
  const std::string wavPath = flacPath + ".wav";
  WriteFileBytes(wavPath, ExtensibleWav(static_cast<uint16_t>(format.channels), format.rate,
                                        static_cast<uint16_t>(format.bits), static_cast<uint16_t>(validBits), pcm));
  int status = -1;
  RunCommand("flac -s -f -o " + ShellQuote(flacPath) + " " + ShellQuote(wavPath) + " 2>&1", &status);
  std::filesystem::remove(wavPath);
  return status == 0;
}

std::optional<std::vector<uint8_t>> DecodeWithFlacTool(const std::string& flacPath) {
  int status = -1;
  const std::string bps = RunCommand("metaflac --show-bps " + ShellQuote(flacPath), &status);
  if (status != 0) return std::nullopt;
  const std::string raw = flacPath + ".decoded.raw";
  RunCommand("flac -d -s -f --force-raw-format --endian=little --sign=" +
                 std::string(std::stoi(bps) == 8 ? "unsigned" : "signed") + " -o " +
                 ShellQuote(raw) + " " + ShellQuote(flacPath) + " 2>&1",
             &status);
  if (status != 0) return std::nullopt;
  auto bytes = ReadFileBytes(raw);
  std::filesystem::remove(raw);
  return bytes;
}

}  // namespace zelvo::testing
