// The words of a failure: the cause joined to the message, the system's reason for a short
// write, and what a file's first bytes say it is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AuFileStream.h"
#include "FailureText.h"
#include "FileKind.h"
#include "Streams.h"

namespace zelvo {
namespace {

TEST(FailureText, TheCauseFollowsTheMessage) {
  struct Case {
    const char* message;
    const char* cause;
    const char* text;
  };
  const Case cases[] = {
      {"Error writing wave file", "No space left on device", "Error writing wave file: No space left on device"},
      // A message that ends a sentence gets the cause as the next one.
      {"Unable to open file.", "not an MP4 file", "Unable to open file. Not an MP4 file"},
      {"Failed to encode data.", "No space left on device", "Failed to encode data. No space left on device"},
      {"Error writing ogg file", "", "Error writing ogg file"},
      {"", "the file is empty", "the file is empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithCause(c.message, c.cause), c.text) << c.message;
}

// A short write into a full device names the reason; a stream that cannot tell leaves the
// message as it is, and the reason goes with the next write that succeeds.
TEST(FailureText, AShortWriteNamesTheSystemsReason) {
  TAuFileStream full("/dev/full", fmOpenWrite);
  const std::vector<uint8_t> bytes(100, 1);
  EXPECT_EQ(full.Write(bytes.data(), 100), 0);
  EXPECT_EQ(full.WriteError(), ENOSPC);
  EXPECT_EQ(WriteFailure("Error writing wave file", &full), "Error writing wave file: No space left on device");

  TAuFileStream sink("/dev/null", fmOpenWrite);
  EXPECT_EQ(sink.Write(bytes.data(), 100), 100);
  EXPECT_EQ(sink.WriteError(), 0);
  TMemoryStream memory;
  EXPECT_EQ(WriteFailure("Error writing wave file", &memory), "Error writing wave file");
  EXPECT_EQ(WriteFailure("Error writing wave file", nullptr), "Error writing wave file");
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// An Ogg page whose first packet begins with Packet.
std::vector<uint8_t> OggPage(const std::string& packet) {
  std::string page = "OggS";
  page += std::string(22, '\0');
  page += '\1';                           // one segment
  page += static_cast<char>(packet.size());
  return Bytes(page + packet);
}

TEST(FileKind, TheFirstBytesNameTheFormat) {
  struct Case {
    std::vector<uint8_t> head;
    const char* kind;
  };
  const Case cases[] = {
      {{}, "an empty file"},
      {Bytes(std::string("RIFF\x24\0\0\0WAVEfmt ", 16)), "a WAV file"},
      {Bytes(std::string("FORM\0\0\0\0AIFF", 12)), "an AIFF file"},
      {OggPage("\x01vorbis"), "an Ogg Vorbis file"},
      {OggPage("OpusHead"), "an Ogg Opus file"},
      {OggPage("\x7f" "FLAC"), "an Ogg FLAC file"},
      {OggPage("fishead"), "an Ogg file of another codec"},
      {Bytes("fLaC"), "a FLAC file"},
      {{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6}, "a Windows Media file"},
      {Bytes(std::string("\0\0\0\x20" "ftypM4A ", 12)), "an MP4 file"},
      {Bytes("ID3\x04"), "an MP3 file"},
      {{0xFF, 0xFB, 0x90, 0x64}, "an MP3 file"},
      {{0xFF, 0xF1, 0x50, 0x80}, "an AAC (ADTS) file"},
      {Bytes("not sound"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FileKindWords(FileKindOf(c.head.data(), c.head.size())), c.kind) << c.kind;
}

TEST(FileKind, AReaderSaysWhatTheFileIsInstead) {
  struct Case {
    std::vector<uint8_t> file;
    const char* cause;
  };
  const Case cases[] = {
      {Bytes(std::string("RIFF\x24\0\0\0WAVE", 12)), "not an Ogg Vorbis file (it is a WAV file)"},
      {OggPage("OpusHead"), "not an Ogg Vorbis file (it is an Ogg Opus file)"},
      {OggPage("\x01vorbis"), "the file is damaged"},
      {{}, "the file is empty"},
      {Bytes("plain text"), "not an Ogg Vorbis file"},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    stream.Data() = c.file;
    stream.Seek(0, TSeekOrigin::soEnd);
    EXPECT_EQ(NotOfKind(TFileKind::fkOggVorbis, stream), c.cause);
    EXPECT_EQ(stream.Position(), 0);  // left at the start for whoever reads next
  }
}

// A file's kind by its name: an ID3v2 tag in front is looked past; what is not a regular
// file that can be read is unknown, and is never waited on.
TEST(FileKind, OfAFileLooksPastAnId3v2Tag) {
  const std::string dir = ::testing::TempDir() + "/filekind";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return dir + "/" + name;
  };
  using namespace std::string_literals;
  // A tag of 20 bytes of padding (sizes are 7 bits a byte), and one with a footer.
  const std::string tag = "ID3\x03\0\0\0\0\0\x14"s + std::string(20, '\0');
  const std::string footed = "ID3\x04\0\x10\0\0\0\x14"s + std::string(20, '\0') + "3DI\x04\0\x10\0\0\0\x14"s;
  struct Case {
    const char* name;
    std::string bytes;
    TFileKind kind;
  };
  const Case cases[] = {
      {"flac", tag + "fLaC\0\0\0\x22"s, TFileKind::fkFlac},
      {"flac_after_footer", footed + "fLaC\0\0\0\x22"s, TFileKind::fkFlac},
      {"adts", tag + "\xFF\xF1\x50\x80"s, TFileKind::fkAdts},
      {"mp3", tag + "\xFF\xFB\x90\x64"s, TFileKind::fkMp3},
      {"tag_alone", tag, TFileKind::fkMp3},
      {"wav_after_a_tag", tag + "RIFF\x24\0\0\0WAVE"s, TFileKind::fkMp3},  // no reader looks past it
      {"bad_tag_size", "ID3\x03\0\0\x80\0\0\0fLaC"s, TFileKind::fkMp3},
      {"plain_flac", "fLaC\0\0\0\x22"s, TFileKind::fkFlac},
      {"empty", "", TFileKind::fkEmpty},
  };
  for (const Case& c : cases) EXPECT_EQ(FileKindOfPath(write(c.name, c.bytes)), c.kind) << c.name;
  EXPECT_EQ(FileKindOfPath(dir + "/missing"), TFileKind::fkUnknown);
  EXPECT_EQ(FileKindOfPath(dir), TFileKind::fkUnknown);
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  EXPECT_EQ(FileKindOfPath(dir + "/fifo"), TFileKind::fkUnknown);  // returns: nothing writes to it
}

}  // namespace
}  // namespace zelvo
