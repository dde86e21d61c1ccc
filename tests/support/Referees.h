#pragma once
// What independent tools say about a file: ffprobe for streams and tags, and the reference
// decoders and encoders (oggdec, mpg123, flac) for samples.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Pcm.h"

namespace zelvo::testing {

// ffprobe's "key=value" lines for the first audio stream, for entries such as
// "stream=codec_name,channels:format_tags" (tags keep ffprobe's "TAG:" prefix). Empty when
// ffprobe fails on the file.
std::map<std::string, std::string> ProbeFields(const std::string& path, const std::string& entries);
// ffprobe's values alone for the first audio stream, e.g. entries "stream=bit_rate" or
// "format=duration"; one line per value, no trailing newline.
std::string Probe(const std::string& path, const std::string& entries);

// oggdec's raw 16-bit signed little-endian decoding of a whole file (empty when it fails).
std::vector<int16_t> DecodeWithOggdec(const std::string& path);
// The same with the channels in WAV order (Vorbis order differs for 3 and 5-8 channels).
std::vector<int16_t> DecodeWithOggdecInWavOrder(const std::string& path);
// mpg123's raw 16-bit signed little-endian decoding (it honours LAME's gapless information);
// stores mpg123's exit status.
std::vector<int16_t> Mpg123Samples(const std::string& path, int* exitStatus);

// Encodes raw PCM with the flac tool (extra options appended); true on success.
bool EncodeWithFlacTool(const std::vector<uint8_t>& pcm, const PcmFormat& format,
                        const std::string& flacPath, const std::string& options = "");
// The same through a WAVE_FORMAT_EXTENSIBLE file, so the tool writes a stream of validBits
// bits (12 or 20, say) from samples in the container width of format.bits.
bool EncodeValidBitsWithFlacTool(const std::vector<uint8_t>& pcm, const PcmFormat& format,
                                 uint32_t validBits, const std::string& flacPath);
// Decodes with the flac tool into raw PCM of the stream's width (8-bit unsigned).
std::optional<std::vector<uint8_t>> DecodeWithFlacTool(const std::string& flacPath);

}  // namespace zelvo::testing
