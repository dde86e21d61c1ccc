// The reader routines of the layer over the runtime: opening (with the retry at byte 30),
// durations, reading without copying, seeking, and a missing runtime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Au_WinMedia.h"
#include "Au_smpeg.h"
#include "WinMediaFixtures.h"
#include "libwma1.h"

namespace zelvo::test {
namespace {

TMemoryStream* LoadInto(TMemoryStream& stream, const Bytes& bytes) {
  stream.Clear();
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  return &stream;
}

Bytes ReadAll(wma_sync_reader& r) {
  Bytes pcm;
  for (;;) {
    uint8_t* data = nullptr;
    uint32_t bytes = 5000;
    wma_reader_read(r, data, bytes);
    if (bytes == 0) {
      EXPECT_EQ(data, nullptr);
      break;
    }
    pcm.insert(pcm.end(), data, data + bytes);
  }
  return pcm;
}

TEST(ReaderLayer, OpensAndReadsLikeFfmpeg) {
  const std::string path = Fixture("wmav2.wma");
  TMemoryStream stream;
  wma_sync_reader r;
  wma_reader_open(r, LoadInto(stream, ReadFileBytes(path)), false, kChannelRequestDefault);
  ASSERT_TRUE(r.reader);
  EXPECT_TRUE(r.has_audio);
  EXPECT_FALSE(r._protected);
  const wma_format f = wma_reader_audio_format(r);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.bits_per_sample, 16);
  EXPECT_EQ(f.sample_rate, 44100u);
  EXPECT_EQ(wma_reader_duration(r), 204u);  // ffprobe: 2.042 s
  EXPECT_EQ(wma_reader_title(r), u"Песня");
  EXPECT_EQ(wma_reader_string_attribute(r, u"No Such Attribute"), u"");
  EXPECT_EQ(ReadAll(r), FfmpegDecode(path));
  wma_reader_close(r);
  EXPECT_FALSE(r.reader);
  EXPECT_FALSE(r.AudioStream);
}

// A file with bytes in front of its header: the runtime refuses it at byte 0, the layer
// tries again from byte 30.
TEST(ReaderLayer, RetriesFromByte30) {
  const std::string path = Fixture("wmav2.wma");
  Bytes junk(30, 0x5A);
  const Bytes asf = ReadFileBytes(path);
  junk.insert(junk.end(), asf.begin(), asf.end());
  TMemoryStream stream;
  wma_sync_reader r;
  wma_reader_open(r, LoadInto(stream, junk), false, kChannelRequestDefault);
  ASSERT_TRUE(r.reader);
  EXPECT_TRUE(r.has_audio);
  EXPECT_EQ(ReadAll(r), FfmpegDecode(path));
  wma_reader_close(r);
}

// Not a file the runtime reads: a WAV file, random bytes, nothing.
TEST(ReaderLayer, RejectsWhatTheRuntimeCannotRead) {
  const Bytes wav = ReadFileBytes(Fixture("stereo44.wav"));
  Bytes noise(20000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 7919u) >> 3);
  for (const Bytes& bytes : {wav, noise, Bytes{}}) {
    TMemoryStream stream;
    wma_sync_reader r;
    wma_reader_open(r, LoadInto(stream, bytes), false, kChannelRequestDefault);
    EXPECT_FALSE(r.reader);
    EXPECT_FALSE(r.has_audio);
    EXPECT_FALSE(r.AudioStream);
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t n = 100;
    wma_reader_read(r, data, n);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(data, nullptr);
  }
}

TEST(ReaderLayer, DurationInCentisecondsRoundsToNearest) {
  struct Case {
    int64_t Ticks;
    uint32_t Centiseconds;
  };
  for (const Case c : {Case{1234567890, 12346}, Case{20000000, 200}, Case{149999, 1},
                       Case{150000, 2}, Case{250000, 2}, Case{0, 0}}) {
    wma_sync_reader r;
    r.duration = c.Ticks;
    EXPECT_EQ(wma_reader_duration(r), c.Centiseconds) << c.Ticks;
  }
}

// The data handed out points into the runtime's sample: consecutive small reads are
// consecutive bytes of the same block.
TEST(ReaderLayer, HandsOutTheSampleWithoutCopying) {
  TMemoryStream stream;
  wma_sync_reader r;
  wma_reader_open(r, LoadInto(stream, ReadFileBytes(Fixture("wmav2.wma"))), false, 0);
  ASSERT_TRUE(r.has_audio);
  uint8_t* first = nullptr;
  uint32_t n1 = 100;
  wma_reader_read(r, first, n1);
  uint8_t* second = nullptr;
  uint32_t n2 = 100;
  wma_reader_read(r, second, n2);
  ASSERT_EQ(n1, 100u);
  ASSERT_EQ(n2, 100u);
  EXPECT_EQ(second, first + 100);
  BYTE* sample = nullptr;
  DWORD length = 0;
  ASSERT_TRUE(r.buffer);
  r.buffer->GetBufferAndLength(&sample, &length);
  EXPECT_EQ(first, sample);
  EXPECT_EQ(r.offset, 200u);
  wma_reader_close(r);
}

// A seek drops what is left of the sample in hand; the next data is from the new time.
TEST(ReaderLayer, SeekDropsTheSampleInHand) {
  const std::string path = Fixture("long.wma");
  const Bytes ref = FfmpegDecode(path);
  TMemoryStream stream;
  wma_sync_reader r;
  wma_reader_open(r, LoadInto(stream, ReadFileBytes(path)), false, 0);
  uint8_t* data = nullptr;
  uint32_t n = 16;
  wma_reader_read(r, data, n);
  ASSERT_TRUE(r.buffer);
  wma_reader_seek(r, 300);  // 3 s
  EXPECT_FALSE(r.buffer);
  EXPECT_EQ(r.offset, 0u);
  Bytes got = ReadAll(r);
  // 3 s is frame 132300. ASF time stamps are whole milliseconds, so the new position is
  // exact to within one of them (44 frames); after the decoder's first block past the seek,
  // the data is the reference's from that position on.
  const int64_t at = 132300, skip = 4096;
  int64_t landed = -1;
  for (int64_t d = -44; d <= 44 && landed < 0; ++d) {
    const size_t from = static_cast<size_t>(at + d + skip) * 4;
    if (got.size() == ref.size() - static_cast<size_t>(at + d) * 4 &&
        std::memcmp(got.data() + skip * 4, ref.data() + from, ref.size() - from) == 0)
      landed = at + d;
  }
  EXPECT_GE(landed, 0) << "the data after the seek is not the reference's near 3 s";
  wma_reader_close(r);
}

// Each channel request's rule over the formats offered.
struct RequestCase {
  const char* File;
  bool Discrete;
  int8_t Request;
  bool HasAudio;
  uint16_t Channels, Bits;
};
void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.File << (c.Discrete ? " discrete" : "") << " request " << int{c.Request};
}
class ReaderLayerRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ReaderLayerRequests, PicksTheFormat) {
  const RequestCase& c = GetParam();
  TMemoryStream stream;
  wma_sync_reader r;
  wma_reader_open(r, LoadInto(stream, ReadFileBytes(Fixture(c.File))), c.Discrete, c.Request);
  ASSERT_TRUE(r.reader);
  EXPECT_EQ(r.has_audio, c.HasAudio);
  if (c.HasAudio) {
    EXPECT_EQ(wma_reader_audio_format(r).channels, c.Channels);
    EXPECT_EQ(wma_reader_audio_format(r).bits_per_sample, c.Bits);
    uint8_t* data = nullptr;
    uint32_t n = 65536;
    wma_reader_read(r, data, n);
    EXPECT_GT(n, 0u);
    EXPECT_EQ(n % (c.Channels * c.Bits / 8), 0u);
  } else {
    // Without audio there is no header access: the attribute getters give nothing.
    EXPECT_EQ(wma_reader_bitrate(r), 0u);
    EXPECT_EQ(wma_reader_title(r), u"");
  }
  wma_reader_close(r);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReaderLayerRequests,
    ::testing::Values(RequestCase{"wmav2.wma", false, 0, true, 2, 16},
                      // The default layout at the full precision when discrete output is on.
                      RequestCase{"wmav2.wma", true, 0, true, 2, 24},
                      RequestCase{"wmav2.wma", true, -1, true, 2, 24},
                      RequestCase{"wmav2.wma", true, 6, false, 0, 0},
                      RequestCase{"mono.mp3", false, 0, true, 1, 16},
                      RequestCase{"mono.mp3", true, -1, true, 1, 24},
                      RequestCase{"six.wma", false, 0, true, 2, 16},
                      RequestCase{"six.wma", true, 0, true, 2, 24},
                      RequestCase{"six.wma", true, -1, true, 6, 24},
                      RequestCase{"six.wma", true, 6, true, 6, 24},
                      RequestCase{"six.wma", true, 8, false, 0, 0}));

// Without the runtime library every routine fails in order, and the input says why.
class MissingRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    UnloadWMVCoreLibrary();
    ::setenv("ZELVO_DISABLE_LIBS", "libwmvcore.so", 1);
    LoadWMVCoreLibrary();
  }
  void TearDown() override {
    ::unsetenv("ZELVO_DISABLE_LIBS");
    LoadWMVCoreLibrary();
    EXPECT_TRUE(WMVCoreLoaded());
  }
};

TEST_F(MissingRuntime, RoutinesFailInOrder) {
  EXPECT_FALSE(WMVCoreLoaded());
  EXPECT_EQ(WMVCore().WMCreateSyncReader, nullptr);
  TMemoryStream stream;
  wma_sync_reader r;
  wma_reader_open(r, LoadInto(stream, ReadFileBytes(Fixture("cbr.mp3"))), false, 0);
  EXPECT_FALSE(r.reader);
  EXPECT_FALSE(r.has_audio);
  EXPECT_EQ(wma_reader_format_count(r, false), 0u);
  EXPECT_EQ(wma_reader_format_spec(r, false, 0).channels, 0);
  wma_reader_select_format(r, true, 0);
  EXPECT_EQ(wma_reader_bitrate(r), 0u);
  EXPECT_EQ(wma_reader_author(r), u"");
  uint8_t* data = nullptr;
  uint32_t n = 100;
  wma_reader_read(r, data, n);
  EXPECT_EQ(n, 0u);
  wma_reader_seek(r, 100);
  wma_reader_close(r);
}

TEST_F(MissingRuntime, InputReportsTheMissingLibrary) {
  TWMIn in;
  in.SetFileName(Fixture("wmav2.wma"));
  EXPECT_FALSE(in.Valid());
  try {
    in.Init();
    ADD_FAILURE() << "Init did not fail";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "libwmvcore.so library could not be loaded.");
  }
  in.Flush();
}

// The input's own errors.
TEST(WMInErrors, NoFileNameAndMissingFile) {
  TWMIn in;
  try {
    in.HasAudio();
    ADD_FAILURE() << "no error without a file name";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "File name is not assigned");
  }
  in.SetFileName(FixtureDir() + "/no-such-file.wma");
  EXPECT_THROW(in.HasAudio(), EAuException);
  EXPECT_FALSE(in.Valid());
}

// A file the runtime cannot read is an empty, invalid input (the pipeline's rule).
TEST(WMInErrors, UnreadableFileIsInvalidAndEmpty) {
  TMP3In in;
  in.SetFileName(Fixture("stereo44.wav"));
  EXPECT_FALSE(in.Valid());
  EXPECT_FALSE(in.HasAudio());
  EXPECT_TRUE(ReadAllPcm(in).empty());
}

// A stream assigned from outside is read and handed back at its start, never freed.
TEST(WMInStream, AssignedStreamIsRewoundAfterTheRun) {
  const std::string path = Fixture("wmav1.wma");
  TMemoryStream stream;
  LoadInto(stream, ReadFileBytes(path));
  TWMIn in;
  in.SetStream(&stream);
  EXPECT_EQ(ReadAllPcm(in), FfmpegDecode(path));
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(ReadAllPcm(in), FfmpegDecode(path));
}

}  // namespace
}  // namespace zelvo::test
