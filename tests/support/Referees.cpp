/*
 * Gets reference results for tests from command-line tools run through the shell with quoted
 * paths: ffprobe fields, and audio decoded or encoded by oggdec, mpg123 and flac, with scratch
 * files named after the input.
 */
#include "Referees.h"

#include <cstdlib>
#include <filesystem>
#include <vector>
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
  // A failing ffprobe yields an empty map; otherwise each key=value line becomes an entry, lines
  // without '=' are skipped and a repeated key keeps its last value.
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
  // A raw file left from an earlier run is removed first, so a failing oggdec gives no samples
  // instead of stale ones.
  std::filesystem::remove(raw);
  RunCommand("oggdec -Q -R -o " + ShellQuote(raw) + " " + ShellQuote(path) + " 2>&1");
  return AsSamples(ReadFileBytes(raw));
}

std::vector<int16_t> DecodeWithOggdecInWavOrder(const std::string& path) {
  // oggdec's raw output keeps Vorbis order (its WAV output swaps the rear channels of 5.1),
  // so the channels are put in WAV order here, by the Vorbis I mapping: for each WAV-order
  // channel, the Vorbis channel that carries its speaker.
  static const std::vector<std::vector<int>> kVorbisOfWav = {
      {}, {0}, {0, 1}, {0, 2, 1}, {0, 1, 2, 3}, {0, 2, 1, 3, 4}, {0, 2, 1, 5, 3, 4},
      {0, 2, 1, 6, 5, 3, 4}, {0, 2, 1, 7, 5, 6, 3, 4}};
  const std::vector<int16_t> vorbis = DecodeWithOggdec(path);
  const size_t channels = static_cast<size_t>(std::atoi(Probe(path, "stream=channels").c_str()));
  // Fewer than 3 channels, or a count the table does not cover, including 0 when ffprobe gives
  // nothing, returns the decoded order unchanged.
  if (channels < 3 || channels >= kVorbisOfWav.size()) return vorbis;
  std::vector<int16_t> wav(vorbis.size());
  // Frames are remapped whole; a trailing partial frame stays zero in the output.
  for (size_t f = 0; f + channels <= vorbis.size(); f += channels)
    for (size_t c = 0; c < channels; ++c) wav[f + c] = vorbis[f + static_cast<size_t>(kVorbisOfWav[channels][c])];
  return wav;
}

std::vector<int16_t> Mpg123Samples(const std::string& path, int* exitStatus) {
  // mpg123 writes signed 16-bit samples to stdout, which is captured as the command's output; the
  // exit status goes back to the caller.
  const std::string raw = RunCommand("mpg123 -q -e s16 -s " + ShellQuote(path) + " 2>/dev/null", exitStatus);
  return AsSamples(std::vector<uint8_t>(raw.begin(), raw.end()));
}

bool EncodeWithFlacTool(const std::vector<uint8_t>& pcm, const PcmFormat& format,
                        const std::string& flacPath, const std::string& options) {
  const std::string raw = flacPath + ".raw";
  WriteFileBytes(raw, pcm);
  int status = -1;
  // 8-bit raw data is unsigned and wider data signed, as MakePcm writes it; options go before -o.
  RunCommand("flac -s -f --force-raw-format --endian=little --sign=" +
                 std::string(format.bits == 8 ? "unsigned" : "signed") +
                 " --channels=" + std::to_string(format.channels) +
                 " --bps=" + std::to_string(format.bits) +
                 " --sample-rate=" + std::to_string(format.rate) + " " + options + " -o " +
                 ShellQuote(flacPath) + " " + ShellQuote(raw) + " 2>&1",
             &status);
  // The raw copy is removed whether or not flac succeeded.
  std::filesystem::remove(raw);
  return status == 0;
}

bool EncodeValidBitsWithFlacTool(const std::vector<uint8_t>& pcm, const PcmFormat& format,
                                 uint32_t validBits, const std::string& flacPath) {
  const std::string wavPath = flacPath + ".wav";
  // The PCM goes through an extensible WAV so its header carries validBits beside the container
  // width of format.bits.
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
  // The bit depth from metaflac chooses unsigned output for 8 bits and signed otherwise; either
  // command failing gives nullopt.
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
