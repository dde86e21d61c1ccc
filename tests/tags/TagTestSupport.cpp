#include "TagTestSupport.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace zelvo::test {

TempDir::TempDir(const std::string& name) {
  std::filesystem::path base(ZELVO_TEST_TMP);
  std::filesystem::create_directories(base);
  std::string templ = (base / ("tags-" + name + "-XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

Fd::Fd(const std::string& path, int flags) : fd_(::open(path.c_str(), flags, 0644)) {}
Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Pattern(size_t count, unsigned seed) {
  Bytes out(count);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(x >> 24);
  }
  return out;
}

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed: " + command);
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string Q(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Bytes Id3v2Header(int version, int revision, int flags, uint32_t size) {
  return {'I', 'D', '3', static_cast<unsigned char>(version), static_cast<unsigned char>(revision),
          static_cast<unsigned char>(flags), static_cast<unsigned char>((size >> 21) & 0x7F),
          static_cast<unsigned char>((size >> 14) & 0x7F), static_cast<unsigned char>((size >> 7) & 0x7F),
          static_cast<unsigned char>(size & 0x7F)};
}

Bytes Frame34(const std::string& id, const Bytes& data) {
  const auto n = static_cast<uint32_t>(data.size());
  Bytes out = Text(id);
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(n >> s));
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes Frame2(const std::string& id, const Bytes& data) {
  const auto n = static_cast<uint32_t>(data.size());
  Bytes out = Text(id);
  for (int s = 16; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(n >> s));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace zelvo::test
