// The 128-byte ID3v1 block at the end of a file.
#include <unistd.h>

#include <array>
#include <cstring>

#include "AnsiCodePage.h"
#include "FileIo.h"
#include "Id3v1Tags.h"
#include "TextTrim.h"

namespace zelvo {
namespace {

constexpr size_t kBlockSize = 128;
using Block = std::array<unsigned char, kBlockSize>;

// Reads the last 128 bytes; false for files below 128 bytes or of 4 GiB and more.
bool ReadLastBlock(int fd, Block& block) {
  const auto size = tagio::Size(fd);
  if (!size || *size < kBlockSize || *size >= tagio::kSizeLimit) return false;
  if (::lseek(fd, -static_cast<off_t>(kBlockSize), SEEK_END) < 0) return false;
  return tagio::ReadSome(fd, block.data(), kBlockSize) == kBlockSize && std::memcmp(block.data(), "TAG", 3) == 0;
}

std::string Field(const Block& block, size_t offset, size_t length) {
  return TrimControls(std::string_view(reinterpret_cast<const char*>(block.data()) + offset, length));
}

// Puts the longest prefix of text that fits into length bytes without cutting a character.
void PutField(Block& block, size_t offset, size_t length, const std::string& text) {
  std::memcpy(block.data() + offset, text.data(), AnsiPrefixLength(text, length));
}

}  // namespace

bool TId3v1Tags::Presents(int Handle) {
  if (Handle == -1) return false;
  const auto pos = tagio::Position(Handle);
  if (!pos) return false;
  Block block;
  const bool present = ReadLastBlock(Handle, block);
  tagio::SeekTo(Handle, *pos);
  return present;
}

bool TId3v1Tags::ReadFromFile(int Handle) {
  if (!TAuTags::ReadFromFile(Handle)) return false;
  Block block;
  if (!ReadLastBlock(Handle, block)) return false;
  SetTitle(Field(block, 3, 30));
  SetArtist(Field(block, 33, 30));
  SetAlbum(Field(block, 63, 30));
  const std::optional<int64_t> year = ParseDecimal(Field(block, 93, 4));
  SetYear(year && *year >= 0 && *year <= 0xFFFF ? static_cast<uint16_t>(*year) : 0);
  // A track number sits in the last two comment bytes: a zero (or blank) marker, then the number.
  const bool hasTrack = (block[125] == 0 && block[126] != 0) || (block[125] == ' ' && block[126] != ' ');
  SetComment(Field(block, 97, hasTrack ? 28 : 30));
  SetTrack(hasTrack ? block[126] : 0);
  SetValue("genre", static_cast<uint8_t>(block[127]));
  return true;
}

bool TId3v1Tags::WriteToFile(int Handle, bool Unicode) const {
  if (!TAuTags::WriteToFile(Handle, Unicode)) return false;
  const auto size = tagio::Size(Handle);
  if (!size || *size + kBlockSize >= tagio::kSizeLimit) return false;
  const off_t end = ::lseek(Handle, 0, SEEK_END);
  if (end < 0) return false;

  Block block{};
  std::memcpy(block.data(), "TAG", 3);
  PutField(block, 3, 30, Title());
  PutField(block, 33, 30, Artist());
  PutField(block, 63, 30, Album());
  PutField(block, 93, 4, std::to_string(Year()));
  if (Track() != 0) {
    PutField(block, 97, 28, Comment());
    block[125] = 0;
    block[126] = Track();
  } else {
    PutField(block, 97, 30, Comment());
  }
  block[127] = GenreId();

  if (tagio::WriteAll(Handle, block.data(), kBlockSize)) return true;
  // Never leave half a block behind.
  if (::ftruncate(Handle, end) == 0) tagio::SeekTo(Handle, static_cast<uint64_t>(end));
  return false;
}

}  // namespace zelvo
