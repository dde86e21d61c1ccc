#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

class TStream;

// What the first bytes of a file say it is, among the audio formats known here. For telling a
// user why a reader refused a file; the MP3 reader also uses it to refuse a file that names
// another container (its decoder would otherwise sync on frames inside its data).
enum class TFileKind {
  fkUnknown,  // none of the formats below
  fkEmpty,
  fkWav,
  fkAiff,
  fkOgg,  // too short to tell the codec
  fkOggVorbis,
  fkOggOpus,
  fkOggFlac,
  fkOggSpeex,
  fkOggTheora,
  fkOggOther,
  fkFlac,
  fkWindowsMedia,
  fkMp4,
  fkMp3,
  fkAdts,
};

TFileKind FileKindOf(const uint8_t* Head, size_t Size);

// The kind of the file at Path, from its first bytes; an ID3v2 tag in front is looked past
// (a FLAC or AAC stream may carry one too), and a tag with nothing known after it is an MP3
// file's. fkUnknown for anything that is not a regular file that can be read.
TFileKind FileKindOfPath(const std::string& Path);

// The kind in words for a message, with its article: "a WAV file", "an Ogg Opus file", "an
// empty file"; empty for fkUnknown.
std::string FileKindWords(TFileKind Kind);

// Up to the first Bytes bytes of the stream, read from its start; the position is left there.
// A read error of the stream passes on.
std::vector<uint8_t> ReadHead(TStream& Stream, size_t Bytes = 128);

// The cause for a reader that found no stream of its kind: "not an Ogg Vorbis file (it is a
// WAV file)", from the stream's first bytes (ReadHead). When the bytes say it is the expected
// kind after all, the file is damaged instead; when they cannot be read, the read error is
// the cause.
std::string NotOfKind(TFileKind Expected, TStream& Stream);

}  // namespace zelvo
