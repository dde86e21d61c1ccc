// The encoder interface layer over libmp3lame, driven directly: what beInitStream accepts
// and hands back, the error codes, and the VBR header written into a finished file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <vector>

#include "LameBinding.h"
#include "Mp3Referees.h"

namespace zelvo::testing {
namespace {

using namespace zelvo::lame;

BE_CONFIG VersionOneConfig(uint32_t rate, uint32_t mode, uint32_t kbps) {
  BE_CONFIG c;
  std::memset(&c, 0, sizeof c);
  c.dwConfig = BE_CONFIG_LAME;
  c.dwStructVersion = 1;
  c.dwStructSize = sizeof c;
  c.dwSampleRate1 = rate;
  c.nMode = mode;
  c.dwBitrate = kbps;
  c.nVbrMethod = VBR_METHOD_NEW;
  return c;
}

class LameBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadLameLibrary();
    ASSERT_TRUE(LameLoaded.load()) << LameMissingMessage();
  }

  // Encodes whole chunks of a 440 Hz tone, a second or a little more, into path through
  // the interface; framesOut receives how many frames went in.
  static void EncodeTone(BE_CONFIG config, int channels, const std::string& path,
                         int64_t* framesOut = nullptr) {
    uint32_t samples = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    ASSERT_EQ(beInitStream(&config, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    std::vector<int16_t> pcm(samples);
    std::vector<uint8_t> out(bufferSize);
    std::ofstream file(path, std::ios::binary);
    const uint32_t rate = config.dwConfig == BE_CONFIG_LAME ? config.dwSampleRate1
                                                            : config.OlderLayout().dwSampleRate;
    int64_t frame = 0;
    for (int chunk = 0; frame < rate; ++chunk) {
      for (uint32_t i = 0; i < samples; i += channels, ++frame) {
        const double v = 0.5 * std::sin(2 * std::numbers::pi * 440 * frame / rate);
        for (int c = 0; c < channels; ++c) pcm[i + c] = static_cast<int16_t>(v * 32767);
      }
      uint32_t count = 0;
      ASSERT_EQ(beEncodeChunk(stream, samples, pcm.data(), out.data(), &count), BE_ERR_SUCCESSFUL);
      ASSERT_LE(count, bufferSize);
      file.write(reinterpret_cast<const char*>(out.data()), count);
    }
    if (framesOut != nullptr) *framesOut = frame;
    uint32_t count = 0;
    ASSERT_EQ(beDeinitStream(stream, out.data(), &count), BE_ERR_SUCCESSFUL);
    file.write(reinterpret_cast<const char*>(out.data()), count);
    file.close();
    ASSERT_EQ(beCloseStream(stream), BE_ERR_SUCCESSFUL);
  }
};

// What the layer hands back for a configuration: one MPEG frame of samples per chunk over
// all channels (1152 per channel at the MPEG-1 rates, 576 below 32 kHz) and LAME's own
// worst-case output size for that many samples.
struct InitCase {
  uint32_t rate, mode, kbps;
  BE_ERR result;
  uint32_t samples, bufferSize;
};

TEST_F(LameBinding, InitStreamReportsChunkAndBufferSizesOrTheErrorCode) {
  const InitCase cases[] = {
      {44100, BE_MP3_MODE_STEREO, 128, BE_ERR_SUCCESSFUL, 2304, 1440 + 7200},
      {48000, BE_MP3_MODE_JSTEREO, 320, BE_ERR_SUCCESSFUL, 2304, 1440 + 7200},
      {44100, BE_MP3_MODE_DUALCHANNEL, 192, BE_ERR_SUCCESSFUL, 2304, 1440 + 7200},
      {44100, BE_MP3_MODE_MONO, 64, BE_ERR_SUCCESSFUL, 1152, 1440 + 7200},
      {22050, BE_MP3_MODE_STEREO, 64, BE_ERR_SUCCESSFUL, 1152, 720 + 7200},
      {8000, BE_MP3_MODE_MONO, 32, BE_ERR_SUCCESSFUL, 576, 720 + 7200},
      {44100, 4, 128, BE_ERR_INVALID_FORMAT_PARAMETERS, 0, 0},   // no such mode
      {0, BE_MP3_MODE_STEREO, 128, BE_ERR_INVALID_FORMAT_PARAMETERS, 0, 0},  // no rate
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, mode " << c.mode << ", " << c.kbps);
    BE_CONFIG config = VersionOneConfig(c.rate, c.mode, c.kbps);
    uint32_t samples = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    EXPECT_EQ(beInitStream(&config, &samples, &bufferSize, &stream), c.result);
    if (c.result != BE_ERR_SUCCESSFUL) continue;
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(bufferSize, c.bufferSize);
    EXPECT_NE(stream, 0u);
    EXPECT_EQ(beCloseStream(stream), BE_ERR_SUCCESSFUL);
  }
}

TEST_F(LameBinding, UnknownLayoutAndHandlesAreRefused) {
  BE_CONFIG config = VersionOneConfig(44100, BE_MP3_MODE_STEREO, 128);
  config.dwConfig = 2;  // neither the older nor the version-1 layout
  uint32_t samples = 0, bufferSize = 0, count = 0;
  HBE_STREAM stream = 0;
  EXPECT_EQ(beInitStream(&config, &samples, &bufferSize, &stream), BE_ERR_INVALID_FORMAT);

  int16_t pcm[4] = {};
  uint8_t out[16] = {};
  const HBE_STREAM unknown = 0xDEADBEEF;
  EXPECT_EQ(beEncodeChunk(unknown, 4, pcm, out, &count), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(beDeinitStream(unknown, out, &count), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(beCloseStream(unknown), BE_ERR_INVALID_HANDLE);

  // A closed handle is gone: closing it twice is an error, not a double free.
  config = VersionOneConfig(44100, BE_MP3_MODE_STEREO, 128);
  ASSERT_EQ(beInitStream(&config, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(beCloseStream(stream), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(beCloseStream(stream), BE_ERR_INVALID_HANDLE);
}

TEST_F(LameBinding, OlderLayoutEncodesWithItsOwnFields) {
  const std::string dir = FreshTestDir("older_layout");
  BE_CONFIG config;
  std::memset(&config, 0, sizeof config);
  config.dwConfig = BE_CONFIG_MP3;
  BE_CONFIG_MP3_FORMAT mp3{};
  mp3.dwSampleRate = 32000;
  mp3.byMode = static_cast<uint8_t>(BE_MP3_MODE_MONO);
  mp3.wBitrate = 96;
  mp3.bCRC = -1;
  mp3.bOriginal = 0;
  config.SetOlderLayout(mp3);
  // The older fields overlay the version-1 ones from offset 4.
  uint8_t raw[sizeof config];
  std::memcpy(raw, &config, sizeof config);
  uint32_t rate = 0;
  std::memcpy(&rate, raw + 4, 4);
  EXPECT_EQ(rate, 32000u);
  EXPECT_EQ(raw[8], BE_MP3_MODE_MONO);

  EncodeTone(config, 1, dir + "/older.mp3");
  const auto header = FirstFrame(ReadFileBytes(dir + "/older.mp3"));
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->sampleRate, 32000);
  EXPECT_EQ(header->bitrateKbps, 96);
  EXPECT_EQ(header->channelMode, 3);
  EXPECT_TRUE(header->crc);
  EXPECT_FALSE(header->original);
}

TEST_F(LameBinding, VbrHeaderReplacesTheReservedFirstFrame) {
  const std::string dir = FreshTestDir("vbr_header");
  const std::string path = dir + "/vbr.mp3";
  BE_CONFIG config = VersionOneConfig(44100, BE_MP3_MODE_JSTEREO, 0);
  config.bEnableVBR = -1;
  config.bWriteVBRHeader = -1;
  config.nVBRQuality = 4;
  int64_t frames = 0;
  EncodeTone(config, 2, path, &frames);
  // Until the header is written the reserved frame carries no tag data a player can use.
  const std::vector<uint8_t> before = ReadFileBytes(path);
  EXPECT_EQ(beWriteVBRHeader(path.c_str()), BE_ERR_SUCCESSFUL);
  const std::vector<uint8_t> after = ReadFileBytes(path);
  ASSERT_EQ(after.size(), before.size());
  const auto header = FirstFrame(after);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->offset, 0);
  EXPECT_EQ(header->tagKind, "Xing");
  // Only that frame changed.
  EXPECT_TRUE(std::equal(before.begin() + header->frameBytes, before.end(),
                         after.begin() + header->frameBytes));
  // mpg123 uses the tag's gapless information: exactly the frames that went in.
  const Decoded pcm = DecodeWithMpg123(path);
  ASSERT_TRUE(pcm.ok);
  EXPECT_EQ(static_cast<int64_t>(pcm.Frames()), frames);
  // The frame was handed out once.
  EXPECT_EQ(beWriteVBRHeader(path.c_str()), BE_ERR_INVALID_HANDLE);
}

TEST_F(LameBinding, VbrHeaderIsNotWrittenOverAFileThatIsNotMpegAudio) {
  const std::string dir = FreshTestDir("vbr_refused");
  const std::string mp3 = dir + "/vbr.mp3";
  BE_CONFIG config = VersionOneConfig(44100, BE_MP3_MODE_STEREO, 0);
  config.bEnableVBR = -1;
  config.bWriteVBRHeader = -1;
  EncodeTone(config, 2, mp3);
  const std::string text = dir + "/notes.txt";
  std::ofstream(text) << std::string(4000, 'x');
  const std::vector<uint8_t> before = ReadFileBytes(text);
  EXPECT_EQ(beWriteVBRHeader(text.c_str()), BE_ERR_INVALID_FORMAT);
  EXPECT_EQ(ReadFileBytes(text), before);
  EXPECT_NE(beWriteVBRHeader((dir + "/missing.mp3").c_str()), BE_ERR_SUCCESSFUL);
}

TEST_F(LameBinding, CbrStreamWithoutHeaderRequestHasNoTagFrame) {
  const std::string dir = FreshTestDir("cbr_no_tag");
  const std::string path = dir + "/cbr.mp3";
  EncodeTone(VersionOneConfig(44100, BE_MP3_MODE_STEREO, 160), 2, path);
  EXPECT_EQ(beWriteVBRHeader(path.c_str()), BE_ERR_INVALID_HANDLE);
  const auto header = FirstFrame(ReadFileBytes(path));
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->tagKind, "");
  EXPECT_EQ(header->bitrateKbps, 160);
}

}  // namespace
}  // namespace zelvo::testing
