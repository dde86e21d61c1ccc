// The stand-in Audio Compression Manager on its own: what it offers, what it refuses, and
// that a conversion never writes past the buffer it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Acm.h"
#include "TestSupport.h"

extern "C" {
#include <libavcodec/version.h>
}

using namespace zelvo::acm;

namespace {

// One whole stream in one call.
constexpr uint32_t kWhole = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;

WAVEFORMATEX Mp3Format(uint32_t rate, uint16_t channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.nAvgBytesPerSec = 16000;
  f.nBlockAlign = 1;
  f.cbSize = 12;
  return f;
}

// Raw MPEG audio made by lame from a tone.
std::vector<uint8_t> Mp3Bytes(uint32_t rate, int channels, double seconds) {
  const auto dir = std::filesystem::path(ZELVO_TEST_TMP) / "acm";
  std::filesystem::create_directories(dir);
  const auto path = dir / ("tone-" + std::to_string(rate) + "-" + std::to_string(channels) + ".mp3");
  const std::string cmd = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                          " -b 16 -t wav - synth " + std::to_string(seconds) + " sine 440 | lame --quiet - " +
                          zelvo::testing::Q(path.string());
  EXPECT_TRUE(zelvo::testing::Sh(cmd)) << cmd;
  return zelvo::testing::ReadFileBytes(path.string());
}

TEST(AcmFormats, MetricsAndSuggestion) {
  uint32_t largest = 0;
  EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest), MMSYSERR_NOERROR);
  EXPECT_EQ(largest, 30u);
  EXPECT_EQ(acmMetrics(nullptr, 12345, &largest), MMSYSERR_NOTSUPPORTED);

  const WAVEFORMATEX src = Mp3Format(44100, 2);
  WAVEFORMATEX dst{};
  dst.wFormatTag = WAVE_FORMAT_PCM;
  ASSERT_EQ(acmFormatSuggest(nullptr, &src, &dst, sizeof dst, ACM_FORMATSUGGESTF_WFORMATTAG), MMSYSERR_NOERROR);
  EXPECT_EQ(dst.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(dst.nChannels, 2);
  EXPECT_EQ(dst.nSamplesPerSec, 44100u);
  EXPECT_EQ(dst.wBitsPerSample, 16);
  EXPECT_EQ(dst.nBlockAlign, 4);
  EXPECT_EQ(dst.nAvgBytesPerSec, 176400u);

  struct Refused {
    const char* name;
    WAVEFORMATEX src;
    uint16_t presetTag;
  } refused[] = {
      {"ms_adpcm_has_no_codec_here", [] { auto f = Mp3Format(44100, 2); f.wFormatTag = 2; return f; }(), 1},
      {"rate_mpeg_does_not_have", Mp3Format(44000, 2), 1},
      {"six_channels", Mp3Format(44100, 6), 1},
      {"preset_tag_other_than_pcm", Mp3Format(44100, 2), 2},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    WAVEFORMATEX out{};
    out.wFormatTag = r.presetTag;
    EXPECT_EQ(acmFormatSuggest(nullptr, &r.src, &out, sizeof out, ACM_FORMATSUGGESTF_WFORMATTAG), ACMERR_NOTPOSSIBLE);
    if (r.presetTag != WAVE_FORMAT_PCM) continue;  // the source itself converts
    HACMSTREAM h = nullptr;
    WAVEFORMATEX pcm{1, r.src.nChannels, r.src.nSamplesPerSec, 0, 0, 16, 0};
    EXPECT_EQ(acmStreamOpen(&h, nullptr, &r.src, &pcm, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(h, nullptr);
  }
}

TEST(AcmStreams, ConvertsWholeFramesWithinTheGivenBuffer) {
  const auto mp3 = Mp3Bytes(44100, 2, 1.0);
  ASSERT_GT(mp3.size(), 1000u);
  const WAVEFORMATEX src = Mp3Format(44100, 2);
  WAVEFORMATEX dst{};
  dst.wFormatTag = WAVE_FORMAT_PCM;
  ASSERT_EQ(acmFormatSuggest(nullptr, &src, &dst, sizeof dst, ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
  HACMSTREAM h = nullptr;
  ASSERT_EQ(acmStreamOpen(&h, nullptr, &src, &dst, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), 0u);
  uint32_t needed = 0;
  ASSERT_EQ(acmStreamSize(h, static_cast<uint32_t>(mp3.size()), &needed, ACM_STREAMSIZEF_SOURCE), 0u);

  std::vector<uint8_t> source = mp3;
  std::vector<uint8_t> target(needed + 64, 0xAB);
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = source.data();
  header.cbSrcLength = static_cast<uint32_t>(source.size());
  header.pbDst = target.data();
  header.cbDstLength = needed;
  EXPECT_EQ(acmStreamConvert(h, &header, kWhole), ACMERR_UNPREPARED);
  ASSERT_EQ(acmStreamPrepareHeader(h, &header, 0), 0u);
  ASSERT_EQ(acmStreamConvert(h, &header, kWhole), 0u);
  EXPECT_TRUE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
  EXPECT_EQ(header.cbSrcLengthUsed, source.size());
  // One second of sound plus the encoder's delay and padding, in whole frames.
  EXPECT_GE(header.cbDstLengthUsed, 176400u);
  EXPECT_LE(header.cbDstLengthUsed, 176400u + 4 * 3 * 1152);
  EXPECT_EQ(header.cbDstLengthUsed % 4, 0u);
  EXPECT_LE(header.cbDstLengthUsed, needed);
  for (size_t i = needed; i < target.size(); ++i) ASSERT_EQ(target[i], 0xAB);
  const uint32_t full = header.cbDstLengthUsed;

  // A buffer too small for everything gets what fits, in whole frames, and nothing beyond.
  std::fill(target.begin(), target.end(), 0xAB);
  header.cbDstLength = 10001;
  ASSERT_EQ(acmStreamConvert(h, &header, kWhole), 0u);
  EXPECT_EQ(header.cbDstLengthUsed, 10000u);
  EXPECT_EQ(target[10000], 0xAB);
  EXPECT_LT(header.cbDstLengthUsed, full);

  EXPECT_EQ(acmStreamUnprepareHeader(h, &header, 0), 0u);
  EXPECT_EQ(acmStreamUnprepareHeader(h, &header, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamClose(h, 0), 0u);
}

// A stream converted piece by piece (pieces of odd sizes, frames cut between them) gives the
// same PCM as in one call; START drops what a piece left held, so a new stream starts clean.
TEST(AcmStreams, PiecesConvertAsTheWholeDoes) {
  const auto mp3 = Mp3Bytes(22050, 2, 2.0);
  ASSERT_GT(mp3.size(), 5000u);
  const WAVEFORMATEX src = Mp3Format(22050, 2);
  const WAVEFORMATEX dst{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
  HACMSTREAM h = nullptr;
  ASSERT_EQ(acmStreamOpen(&h, nullptr, &src, &dst, nullptr, 0, 0, 0), 0u);
  auto convert = [&](const uint8_t* piece, uint32_t bytes, uint32_t flags, std::vector<uint8_t>& out) {
    std::vector<uint8_t> source(piece, piece + bytes);
    // Room for the piece and for a frame held from the piece before.
    uint32_t needed = 0;
    EXPECT_EQ(acmStreamSize(h, bytes + 2048, &needed, ACM_STREAMSIZEF_SOURCE), 0u);
    std::vector<uint8_t> target(needed);
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = source.data();
    header.cbSrcLength = bytes;
    header.pbDst = target.data();
    header.cbDstLength = needed;
    EXPECT_EQ(acmStreamPrepareHeader(h, &header, 0), 0u);
    const MMRESULT r = acmStreamConvert(h, &header, flags);
    EXPECT_EQ(header.cbSrcLengthUsed, bytes);
    acmStreamUnprepareHeader(h, &header, 0);
    out.insert(out.end(), target.begin(), target.begin() + header.cbDstLengthUsed);
    return r;
  };
  std::vector<uint8_t> whole;
  ASSERT_EQ(convert(mp3.data(), static_cast<uint32_t>(mp3.size()), kWhole, whole), 0u);
  ASSERT_GT(whole.size(), 2u * 22050 * 4);

  for (const uint32_t pieceSize : {7u, 417u, 4096u}) {
    SCOPED_TRACE(pieceSize);
    std::vector<uint8_t> pieces;
    // Half a stream left held: START on the first piece drops it.
    ASSERT_EQ(convert(mp3.data(), static_cast<uint32_t>(mp3.size() / 2) + 7, ACM_STREAMCONVERTF_BLOCKALIGN, pieces), 0u);
    pieces.clear();
    uint32_t flags = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START;
    for (size_t at = 0; at < mp3.size(); at += pieceSize) {
      const uint32_t bytes = static_cast<uint32_t>(std::min<size_t>(pieceSize, mp3.size() - at));
      ASSERT_EQ(convert(mp3.data() + at, bytes, flags, pieces), 0u);
      flags = ACM_STREAMCONVERTF_BLOCKALIGN;
    }
    ASSERT_EQ(convert(nullptr, 0, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END, pieces), 0u);
    EXPECT_TRUE(pieces == whole) << pieces.size() << " bytes, in one call " << whole.size();
  }
  EXPECT_EQ(acmStreamClose(h, 0), 0u);
}

TEST(AcmStreams, DataThatIsNotMpegAudioCannotBeConverted) {
  const WAVEFORMATEX src = Mp3Format(22050, 1);
  WAVEFORMATEX dst{1, 1, 22050, 44100, 2, 16, 0};
  HACMSTREAM h = nullptr;
  ASSERT_EQ(acmStreamOpen(&h, nullptr, &src, &dst, nullptr, 0, 0, 0), 0u);
  std::vector<uint8_t> garbage(5000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  uint32_t needed = 0;
  ASSERT_EQ(acmStreamSize(h, 5000, &needed, 0), 0u);
  std::vector<uint8_t> target(needed);
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = garbage.data();
  header.cbSrcLength = 5000;
  header.pbDst = target.data();
  header.cbDstLength = needed;
  ASSERT_EQ(acmStreamPrepareHeader(h, &header, 0), 0u);
  EXPECT_EQ(acmStreamConvert(h, &header, ACM_STREAMCONVERTF_END), ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(header.cbDstLengthUsed, 0u);
  acmStreamUnprepareHeader(h, &header, 0);
  EXPECT_EQ(acmStreamClose(h, 0), 0u);
  EXPECT_EQ(acmStreamClose(nullptr, 0), MMSYSERR_INVALHANDLE);
}

// The decoder library is loaded when a stream is first opened; without it there is no driver
// for the format, and a later open finds the library once it is there. In a child process,
// so that this process's loaded library does not hide the missing one.
TEST(AcmStreamsDeathTest, WithoutTheDecoderLibraryNothingConverts) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        const std::string avcodec = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
        ::setenv("ZELVO_DISABLE_LIBS", avcodec.c_str(), 1);
        const WAVEFORMATEX src = Mp3Format(44100, 2);
        WAVEFORMATEX dst{};
        dst.wFormatTag = WAVE_FORMAT_PCM;
        if (acmFormatSuggest(nullptr, &src, &dst, sizeof dst, ACM_FORMATSUGGESTF_WFORMATTAG) != 0) std::_Exit(1);
        HACMSTREAM h = nullptr;
        if (acmStreamOpen(&h, nullptr, &src, &dst, nullptr, 0, 0, 0) != ACMERR_NOTPOSSIBLE || h != nullptr)
          std::_Exit(2);
        ::unsetenv("ZELVO_DISABLE_LIBS");
        if (acmStreamOpen(&h, nullptr, &src, &dst, nullptr, 0, 0, 0) != 0) std::_Exit(3);
        std::_Exit(acmStreamClose(h, 0) == 0 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
