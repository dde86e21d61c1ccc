#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zelvo {

class TStream;

// What the first bytes of a file say it is, in words for a message: "a WAV file", "an Ogg
// Opus file", "an empty file"; empty when they match none of the audio formats known here.
// For telling a user why a reader refused a file; the MP3 reader also uses it to refuse a file
// that names another container (its decoder would otherwise sync on frames inside its data).
std::string DescribeFileKind(const uint8_t* Head, size_t Size);

// The cause for a reader that found no stream of its kind: "not an Ogg Vorbis file (it is a
// WAV file)". Reads the stream's first bytes from its start; the position is left there.
// Expected is the kind the reader wanted, with its article ("an Ogg Vorbis file"); when the
// bytes say it is that kind after all, the file is damaged instead; when they cannot be read,
// the read error is the cause.
std::string NotOfKind(const std::string& Expected, TStream& Stream);

}  // namespace zelvo
