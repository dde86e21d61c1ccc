#include "WaveTestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zelvo::wavetest {

std::string TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path dir = std::filesystem::path(ZELVO_TEST_TMP) / "wave" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'') r += "'\\''";
    else r += c;
  }
  return r + "'";
}

bool Sh(const std::string& command) {
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  EXPECT_EQ(rc, 0) << command;
  return rc == 0;
}

Bytes ShOut(const std::string& command, int* status) {
  Bytes out;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  const int rc = ::pclose(p);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string ShText(const std::string& command, int* status) {
  const Bytes b = ShOut(command, status);
  return std::string(b.begin(), b.end());
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t U32At(const Bytes& b, size_t o) {
  return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
}
uint16_t U16At(const Bytes& b, size_t o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }
void Put32At(Bytes& b, size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16At(Bytes& b, size_t o, uint16_t v) {
  b[o] = static_cast<uint8_t>(v);
  b[o + 1] = static_cast<uint8_t>(v >> 8);
}
void Append(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
void Append32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Append16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

Bytes PcmWav(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data) {
  Bytes b;
  Append(b, "RIFF");
  Append32(b, static_cast<uint32_t>(36 + data.size()));
  Append(b, "WAVEfmt ");
  Append32(b, 16);
  Append16(b, 1);
  Append16(b, channels);
  Append32(b, rate);
  Append32(b, rate * channels * bits / 8);
  Append16(b, static_cast<uint16_t>(channels * bits / 8));
  Append16(b, bits);
  Append(b, "data");
  Append32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes ReadAll(TAuInput& in, uint32_t request) {
  Bytes all;
  in.Init();
  for (;;) {
    uint8_t* data = nullptr;
    uint32_t bytes = request;
    in.GetData(data, bytes);
    if (bytes == 0) break;
    all.insert(all.end(), data, data + bytes);
  }
  in.Flush();
  return all;
}

RunResult RunToEnd(TAuOutput& out) {
  RunResult r;
  out.SetOnDone([&](TComponent*) { r.done = true; });
  out.SetOnThreadException([&](TComponent*) { ++r.errors; });
  out.Run();
  EXPECT_TRUE(PumpUntil([&] { return r.done; }, std::chrono::seconds(120)));
  r.message = out.ExceptionMessage();
  return r;
}

PatternInput::PatternInput(int64_t bytes, bool sizeKnown, uint32_t channels, uint32_t bits,
                           uint32_t rate)
    : FTotal(bytes), FSizeKnown(sizeKnown), FChannels(channels), FBits(bits), FRate(rate) {}

uint8_t PatternInput::ByteAt(int64_t i) const {
  return static_cast<uint8_t>((i * 7 + (i >> 9) * 13) & 0xFF);
}

Bytes PatternInput::Expected() const {
  Bytes b(static_cast<size_t>(FTotal));
  for (int64_t i = 0; i < FTotal; ++i) b[static_cast<size_t>(i)] = ByteAt(i);
  return b;
}

void PatternInput::InitInput() {
  Busy = true;
  FPosition = 0;
  FSize = reportedSize != 0 ? reportedSize : (FSizeKnown ? FTotal : -1);
  FSampleSize = static_cast<uint16_t>(FChannels * FBits / 8);
  FDone = 0;
}

void PatternInput::FlushInput() { Busy = false; }

void PatternInput::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  if (onBlock) onBlock(FDone);
  const uint32_t frame = FChannels * FBits / 8;
  int64_t n = std::min<int64_t>({FTotal - FDone, Bytes, 4096});
  n -= n % frame;
  FBuf.resize(4096);
  for (int64_t i = 0; i < n; ++i) FBuf[static_cast<size_t>(i)] = ByteAt(FDone + i);
  FDone += n;
  FPosition += n;
  Buffer = FBuf.data();
  Bytes = static_cast<uint32_t>(n);
}

int64_t FailingStream::Read(void* Buffer, int64_t Count) {
  if (readFailsAt >= 0 && Position() + Count > readFailsAt)
    throw EAuException("Input/output error");
  return TMemoryStream::Read(Buffer, Count);
}

int64_t FailingStream::Write(const void* Buffer, int64_t Count) {
  if (writeBudget >= 0) {
    Count = std::min(Count, writeBudget);
    writeBudget -= Count;
  }
  return TMemoryStream::Write(Buffer, Count);
}

}  // namespace zelvo::wavetest
