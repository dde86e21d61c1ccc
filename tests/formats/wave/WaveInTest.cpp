// TWaveIn against files written by sox and ffmpeg, decoded by the same tools as referees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Au_Wave.h"
#include "WaveTestSupport.h"

using namespace zelvo;
using namespace zelvo::wavetest;

namespace {

// How the referee's decoding compares with what the reader delivers.
enum class Ref { kRaw, kFloat32, kFloat64 };

// One reference file: how to make it, how the referee decodes it, how to compare the two, and what
// the reader must report.
struct ReadCase {
  const char* name;
  const char* make;     // writes $OUT
  const char* referee;  // decodes $IN to stdout
  Ref ref;
  TWavType type;
  // As delivered: 64-bit floats arrive as 32 bits.
  uint32_t channels, rate, bits;  // as delivered
};

// The reader's float conversion: x * (2^31 - 1) rounded down, clipped at +-1.
int32_t FloatSample(double x) {
  // The limits come first: +1 and above give the largest int32, -1 and below the smallest, and
  // zero of either sign gives 0.
  if (x >= 1.0) return 2147483647;
  if (x <= -1.0) return -2147483647 - 1;
  if (x == 0.0) return 0;
  // Computed in long double before flooring; 0.5 gives floor(1073741823.5) = 1073741823, and -0.5
  // gives -1073741824.
  return static_cast<int32_t>(std::floor(static_cast<long double>(x) * 2147483647.0L));
}

// Turns the referee's float output into the int32 samples the reader delivers, 8 bytes per value
// for doubles and 4 for floats; a trailing partial value is dropped.
Bytes FloatsToInt32(const Bytes& raw, bool isDouble) {
  Bytes out;
  const size_t width = isDouble ? 8 : 4;
  for (size_t i = 0; i + width <= raw.size(); i += width) {
    double x;
    if (isDouble) {
      std::memcpy(&x, &raw[i], 8);
    } else {
      float f;
      std::memcpy(&f, &raw[i], 4);
      x = f;
    }
    const int32_t v = FloatSample(x);
    Append32(out, static_cast<uint32_t>(v));
  }
  return out;
}

// Replaces every occurrence of key, searching again from the start after each replacement.
std::string Fill(std::string cmd, const std::string& key, const std::string& value) {
  for (size_t p; (p = cmd.find(key)) != std::string::npos;) cmd.replace(p, key.size(), value);
  return cmd;
}

// 0.3 s of a 440 Hz sine at 44100 Hz as ffmpeg input, put in for $SINE.
const char* kSine = "-f lavfi -i sine=f=440:d=0.3:sample_rate=44100";

// sox writes 24 and 32-bit files as extensible, ffmpeg's 6-channel and float files are extensible,
// and the float cases are compared after conversion to int32.
const ReadCase kReadCases[] = {
    {"sox_u8_mono", "sox -n -r 8000 -c 1 -b 8 -e unsigned $OUT synth 0.3 sine 440",
     "sox $IN -t raw -", Ref::kRaw, TWavType::wtPCM, 1, 8000, 8},
    {"sox_s16_stereo", "sox -n -r 44100 -c 2 -b 16 $OUT synth 0.3 sine 440 sine 660",
     "sox $IN -t raw -", Ref::kRaw, TWavType::wtPCM, 2, 44100, 16},
    {"sox_s24_stereo_ext", "sox -n -r 48000 -c 2 -b 24 $OUT synth 0.3 sine 440 sine 660",
     "sox $IN -t raw -", Ref::kRaw, TWavType::wtExtPCM, 2, 48000, 24},
    {"sox_s32_mono_ext", "sox -n -r 22050 -c 1 -b 32 $OUT synth 0.3 sine 440",
     "sox $IN -t raw -", Ref::kRaw, TWavType::wtExtPCM, 1, 22050, 32},
    {"sox_f32_stereo", "sox -n -r 44100 -c 2 -b 32 -e floating-point $OUT synth 0.3 sine 440 sine 660",
     "sox $IN -t raw -", Ref::kFloat32, TWavType::wtIEEEFloat, 2, 44100, 32},
    {"sox_f64_stereo", "sox -n -r 44100 -c 2 -b 64 -e floating-point $OUT synth 0.3 sine 440 sine 660",
     "sox $IN -t raw -", Ref::kFloat64, TWavType::wtIEEEFloat, 2, 44100, 32},
    {"ffmpeg_u8_list", "ffmpeg -v error -y $SINE -c:a pcm_u8 $OUT",
     "ffmpeg -v error -i $IN -f u8 -", Ref::kRaw, TWavType::wtPCM, 1, 44100, 8},
    {"ffmpeg_s16_list", "ffmpeg -v error -y $SINE -ac 2 -c:a pcm_s16le $OUT",
     "ffmpeg -v error -i $IN -f s16le -", Ref::kRaw, TWavType::wtPCM, 2, 44100, 16},
    {"ffmpeg_s24_ext_list", "ffmpeg -v error -y $SINE -ac 2 -c:a pcm_s24le $OUT",
     "ffmpeg -v error -i $IN -f s24le -", Ref::kRaw, TWavType::wtExtPCM, 2, 44100, 24},
    {"ffmpeg_s32_ext", "ffmpeg -v error -y $SINE -c:a pcm_s32le $OUT",
     "ffmpeg -v error -i $IN -f s32le -", Ref::kRaw, TWavType::wtExtPCM, 1, 44100, 32},
    {"ffmpeg_s16_6ch_ext", "ffmpeg -v error -y $SINE -ac 6 -c:a pcm_s16le $OUT",
     "ffmpeg -v error -i $IN -f s16le -", Ref::kRaw, TWavType::wtExtPCM, 6, 44100, 16},
    {"ffmpeg_f32_ext_fact", "ffmpeg -v error -y $SINE -ac 2 -c:a pcm_f32le $OUT",
     "ffmpeg -v error -i $IN -f f32le -", Ref::kFloat32, TWavType::wtExtIEEEFloat, 2, 44100, 32},
    {"ffmpeg_f64_ext_fact", "ffmpeg -v error -y $SINE -c:a pcm_f64le $OUT",
     "ffmpeg -v error -i $IN -f f64le -", Ref::kFloat64, TWavType::wtExtIEEEFloat, 1, 44100, 32},
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class WaveInRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(WaveInRead, DeliversTheRefereesSamplesExactly) {
  const ReadCase& c = GetParam();
  const std::string file = FreshTestDir() + "/in.wav";
  // $SINE goes in first (only the ffmpeg commands have it), then $OUT.
  ASSERT_TRUE(Sh(Fill(Fill(c.make, "$SINE", kSine), "$OUT", Q(file))));
  int status = 0;
  const Bytes raw = ShOut(Fill(c.referee, "$IN", Q(file)), &status);
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(raw.empty());
  // Raw referee bytes are compared as they are; float bytes are converted first.
  const Bytes expected = c.ref == Ref::kRaw ? raw : FloatsToInt32(raw, c.ref == Ref::kFloat64);

  TWaveIn in;
  in.SetFileName(file);
  ASSERT_TRUE(in.Valid());
  EXPECT_EQ(in.WavType(), c.type);
  EXPECT_EQ(in.Channels(), c.channels);
  EXPECT_EQ(in.SampleRate(), c.rate);
  EXPECT_EQ(in.BitsPerSample(), c.bits);
  // Uses the delivered width, so for the float cases it matches the int32 bytes expected.
  const int64_t frame = c.channels * c.bits / 8;
  EXPECT_EQ(in.TotalSamples(), static_cast<int64_t>(expected.size()) / frame);
  // An odd request size must still give whole frames.
  const Bytes got = ReadAll(in, 16383);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

INSTANTIATE_TEST_SUITE_P(Referees, WaveInRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 16-bit stereo file with a chosen sequence of chunks between "fmt " and "data".
Bytes StereoFileWith(const Bytes& between, const Bytes& data, const char* riff = "RIFF",
                     const char* fmt = "fmt ") {
  // With nothing in between, a plain 44-byte header: a 16-byte fmt for 16-bit stereo PCM at 44100
  // Hz, then the data chunk. The RIFF and fmt ids can be replaced to test their case.
  Bytes b;
  Append(b, riff);
  Append32(b, 0);
  Append(b, "WAVE");
  Append(b, fmt);
  Append32(b, 16);
  Append16(b, 1);
  Append16(b, 2);
  Append32(b, 44100);
  Append32(b, 176400);
  Append16(b, 4);
  Append16(b, 16);
  b.insert(b.end(), between.begin(), between.end());
  Append(b, "data");
  Append32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  // The RIFF size is the whole file minus its first 8 bytes.
  Put32At(b, 4, static_cast<uint32_t>(b.size() - 8));
  return b;
}

Bytes Ramp(size_t bytes) {
  Bytes d(bytes);
  // i >> 8 shifts the pattern by one every 256 bytes, so no 256-byte stretch repeats the one
  // before it; i = 256 gives 7937, stored as 1.
  for (size_t i = 0; i < bytes; ++i) d[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  return d;
}

struct LayoutCase {
  const char* name;
  Bytes file;
};

std::vector<LayoutCase> LayoutCases() {
  const Bytes data = Ramp(4000);
  Bytes oddChunk;  // a 3-byte chunk and its pad byte
  Append(oddChunk, "junk");
  // Size 3: the pad byte after "abc" is not counted.
  Append32(oddChunk, 3);
  Append(oddChunk, "abc");
  oddChunk.push_back(0);
  Bytes list;
  Append(list, "LIST");
  // 12 bytes: "INFO" plus an ISFT item of size 0.
  Append32(list, 12);
  Append(list, "INFOISFT");
  Append32(list, 0);
  Bytes leading;  // bytes before "RIFF" are searched past
  Append(leading, "xyz");
  Bytes large;  // 200 KiB of chunks (a picture, editor data) whose bytes spell chunk ids
  for (int i = 0; i < 2; ++i) {
    Append(large, i == 0 ? "PICT" : "junk");
    Append32(large, 100 * 1024);
    Bytes body(100 * 1024, 0x55);
    // A chunk id is written every 4096 bytes, so the chunks must be skipped by their sizes, not by
    // searching for ids.
    for (size_t at = 0; at + 8 <= body.size(); at += 4096) std::memcpy(&body[at], i == 0 ? "data" : "fmt ", 4);
    large.insert(large.end(), body.begin(), body.end());
  }
  Bytes withLeading = StereoFileWith(list, data);
  // Three stray bytes go before the RIFF id.
  withLeading.insert(withLeading.begin(), leading.begin(), leading.end());
  return {
      {"list_chunk", StereoFileWith(list, data)},
      {"odd_chunk_with_pad", StereoFileWith(oddChunk, data)},
      {"odd_chunk_then_list", StereoFileWith([&] { Bytes b = oddChunk; b.insert(b.end(), list.begin(), list.end()); return b; }(), data)},
      {"lower_case_riff_upper_case_fmt", StereoFileWith({}, data, "riff", "FMT ")},
      {"bytes_before_riff", withLeading},
      {"200_KiB_of_chunks_before_the_data", StereoFileWith(large, data)},
  };
}

TEST(WaveInLayout, ChunksCaseAndPaddingAreWalkedToTheData) {
  const std::string dir = FreshTestDir();
  const Bytes data = Ramp(4000);
  for (const auto& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name + ".wav";
    WriteFileBytes(file, c.file);
    TWaveIn in;
    in.SetFileName(file);
    ASSERT_TRUE(in.Valid());
    // 4000 bytes of 16-bit stereo are 1000 frames.
    EXPECT_EQ(in.TotalSamples(), 1000);
    EXPECT_TRUE(ReadAll(in) == data);
    // Seeking lands at the data chunk's body plus the frame offset, whatever came before.
    in.Init();
    // Frame 600 at 4 bytes per frame is byte 2400 of the data.
    ASSERT_TRUE(in.Seek(600));
    uint8_t* p = nullptr;
    uint32_t n = 16;
    in.GetData(p, n);
    ASSERT_EQ(n, 16u);
    EXPECT_EQ(0, std::memcmp(p, data.data() + 2400, 16));
    // Flush ends the run that Init opened.
    in.Flush();
  }
}

TEST(WaveInLayout, SoxReadsTheHandMadeOddChunkFileTheSameWay) {
  // The referee agrees that the pad byte is not data.
  const std::string file = FreshTestDir() + "/odd.wav";
  // Entry 1 is the odd chunk with its pad byte.
  WriteFileBytes(file, LayoutCases()[1].file);
  EXPECT_TRUE(ShOut("sox " + Q(file) + " -t raw -") == Ramp(4000));
}

TEST(WaveInFloat, SixtyFourBitSamplesArriveAsThirtyTwoBitIntegers) {
  // 800 bytes of stereo doubles: 50 frames; 0.5 becomes 1073741823.
  Bytes data;
  for (int i = 0; i < 50; ++i) {
    for (double x : {0.5, -1.0}) {
      uint8_t b[8];
      std::memcpy(b, &x, 8);
      data.insert(data.end(), b, b + 8);
    }
  }
  // A 64-bit PCM header whose tag at offset 20 is then set to 3, IEEE float.
  Bytes file = PcmWav(2, 44100, 64, data);
  Put16At(file, 20, 3);
  const std::string path = FreshTestDir() + "/f64.wav";
  WriteFileBytes(path, file);
  TWaveIn in;
  in.SetFileName(path);
  ASSERT_TRUE(in.Valid());
  EXPECT_EQ(in.BitsPerSample(), 32u);
  // 50 frames of two 4-byte samples: 400 bytes delivered from the 800 in the file.
  in.Init();
  EXPECT_EQ(in.Size(), 400);
  uint8_t* p = nullptr;
  uint32_t n = 16384;
  in.GetData(p, n);
  // One request returns all 400 bytes.
  ASSERT_EQ(n, 400u);
  int32_t first, second;
  std::memcpy(&first, p, 4);
  std::memcpy(&second, p + 4, 4);
  EXPECT_EQ(first, 1073741823);
  EXPECT_EQ(second, -2147483647 - 1);
  in.Flush();
}

TEST(WaveInFloat, OutOfRangeAndNanSamplesBecomeLimitsAndSilence) {
  const float values[] = {NAN, INFINITY, -INFINITY, 2.0f, -0.5f, 0.25f};
  // NaN gives 0, the infinities and 2.0 give the limits, -0.5 floors to -1073741824, and 0.25
  // floors 536870911.75 to 536870911.
  const int32_t expected[] = {0, 2147483647, -2147483647 - 1, 2147483647, -1073741824, 536870911};
  Bytes data(sizeof values);
  std::memcpy(data.data(), values, sizeof values);
  Bytes file = PcmWav(1, 8000, 32, data);
  Put16At(file, 20, 3);
  const std::string path = FreshTestDir() + "/odd-floats.wav";
  WriteFileBytes(path, file);
  TWaveIn in;
  in.SetFileName(path);
  const Bytes got = ReadAll(in);
  ASSERT_EQ(got.size(), sizeof expected);
  EXPECT_EQ(0, std::memcmp(got.data(), expected, sizeof expected));
}

struct BadCase {
  const char* name;
  std::function<void(Bytes&)> spoil;  // applied to a valid 16-bit stereo file
};

TEST(WaveInRefuses, FilesItCannotDecodeAreNotValidAndRunEmpty) {
  const Bytes good = StereoFileWith({}, Ramp(4000));
  // Offsets in the 44-byte header: 20 the tag, 22 channels, 24 rate, 34 bits, 36 the data id. 4097
  // channels of 32 bits make frames of 16388 bytes.
  const BadCase cases[] = {
      {"unknown_format_tag", [](Bytes& b) { Put16At(b, 20, 0x50); }},
      {"zero_channels", [](Bytes& b) { Put16At(b, 22, 0); }},
      {"zero_rate", [](Bytes& b) { Put32At(b, 24, 0); }},
      {"zero_bits", [](Bytes& b) { Put16At(b, 34, 0); }},
      {"twelve_bit_pcm", [](Bytes& b) { Put16At(b, 34, 12); }},
      {"sixteen_bit_float", [](Bytes& b) { Put16At(b, 20, 3); }},
      {"frame_larger_than_the_buffer", [](Bytes& b) { Put16At(b, 22, 4097); Put16At(b, 34, 32); }},
      {"no_data_chunk", [](Bytes& b) { std::memcpy(&b[36], "dat4", 4); }},
      {"not_riff", [](Bytes& b) { std::memcpy(&b[0], "RIFX", 4); std::memcpy(&b[8], "WAVX", 4); }},
      {"header_cut_short", [](Bytes& b) { b.resize(30); }},
      {"empty_file", [](Bytes& b) { b.clear(); }},
      {"extensible_with_unknown_subformat", [](Bytes& b) {
         // The first 36 bytes are the RIFF header and the fmt chunk; the fmt size becomes 40 and
         // its tag 0xFFFE.
         Bytes ext(b.begin(), b.begin() + 36);
         Put32At(ext, 16, 40);
         Put16At(ext, 20, 0xFFFE);
         // The 22 extension bytes: valid bits 16, a channel mask, then a 16-byte subformat; the
         // data chunk follows them.
         Append16(ext, 22);
         Append16(ext, 16);
         Append32(ext, 3);
         for (uint8_t v : {0x07, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}) ext.push_back(v);
         ext.insert(ext.end(), b.begin() + 36, b.end());
         b = ext;
       }},
  };
  const std::string dir = FreshTestDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = good;
    c.spoil(file);
    const std::string path = dir + "/" + c.name + ".wav";
    ExpectRefused(path, file);
    // Refusing a file must leave its bytes as they were.
    EXPECT_EQ(ReadFileBytes(path), file);  // the source is never touched
  }
}

// Without a name Valid is false and Init throws; Flush ends the failed run before a name is set.
TEST(WaveInRefuses, MissingFileAndMissingNameAreErrorsOfTheRun) {
  TWaveIn in;
  EXPECT_FALSE(in.Valid());
  try {
    in.Init();
    FAIL() << "no error";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "The file name is not assigned");
  }
  // A missing file is not valid either, and Init throws with the system's message.
  in.SetFileName(FreshTestDir() + "/absent.wav");
  EXPECT_FALSE(in.Valid());
  in.Flush();
  try {
    in.Init();
    FAIL() << "no error";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
  in.Flush();
}

TEST(WaveInRefuses, ReadingOutsideARunIsAnError) {
  const std::string path = FreshTestDir() + "/a.wav";
  WriteFileBytes(path, StereoFileWith({}, Ramp(400)));
  TWaveIn in;
  in.SetFileName(path);
  ASSERT_TRUE(in.Valid());
  EXPECT_EQ(GetDataOutsideRunError(in), "The Stream is not opened");
}

TEST(WaveInData, ATruncatedFileReportsAndDeliversWhatIsThere) {
  Bytes file = StereoFileWith({}, Ramp(4000));
  // 749 frames of 4 bytes use 2996 bytes; the last 3 bytes are dropped, although the data chunk
  // still claims 4000.
  file.erase(file.end() - 1001, file.end());  // 2999 bytes left: 749 whole frames
  const std::string path = FreshTestDir() + "/cut.wav";
  WriteFileBytes(path, file);
  TWaveIn in;
  in.SetFileName(path);
  ASSERT_TRUE(in.Valid());
  EXPECT_EQ(in.TotalSamples(), 749);
  const Bytes got = ReadAll(in);
  EXPECT_EQ(got.size(), 749u * 4);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), Ramp(4000).begin()));
}

TEST(WaveInData, ChunksAfterTheDataAreNotSound) {
  Bytes file = StereoFileWith({}, Ramp(4000));
  // A LIST chunk after the data: none of its bytes may be delivered.
  Append(file, "LIST");
  Append32(file, 4);
  Append(file, "INFO");
  const std::string path = FreshTestDir() + "/trail.wav";
  WriteFileBytes(path, file);
  TWaveIn in;
  in.SetFileName(path);
  EXPECT_TRUE(ReadAll(in) == Ramp(4000));
}

// Ranges work on every plain kind, floating point and extensible included.
TEST(WaveInData, RangesAndSeeksApplyToFloatAndExtensibleFiles) {
  const std::string dir = FreshTestDir();
  struct Kind {
    const char* name;
    const char* make;
  } kinds[] = {
      {"pcm16", "sox -n -r 8000 -c 2 -b 16 $OUT synth 1 sine 440 sine 300"},
      {"ext24", "sox -n -r 8000 -c 2 -b 24 $OUT synth 1 sine 440 sine 300"},
      {"float32", "sox -n -r 8000 -c 2 -b 32 -e floating-point $OUT synth 1 sine 440 sine 300"},
      {"float64", "sox -n -r 8000 -c 2 -b 64 -e floating-point $OUT synth 1 sine 440 sine 300"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string path = dir + "/" + k.name + ".wav";
    ASSERT_TRUE(Sh(Fill(k.make, "$OUT", Q(path))));
    TWaveIn in;
    in.SetFileName(path);
    const Bytes all = ReadAll(in);
    const size_t frame = in.Channels() * in.BitsPerSample() / 8;
    // 1 s at 8000 Hz: 8000 frames.
    ASSERT_EQ(all.size(), 8000 * frame);
    in.SetStartSample(1000);
    // An inclusive range: 2000 frames from frame 1000.
    in.SetEndSample(2999);
    const Bytes range = ReadAll(in);
    ASSERT_EQ(range.size(), 2000 * frame);
    EXPECT_TRUE(std::equal(range.begin(), range.end(), all.begin() + 1000 * frame));
    // Once the range has been read, start and end are back at 0 and -1.
    EXPECT_EQ(in.StartSample(), 0);
    EXPECT_EQ(in.EndSample(), -1);
  }
}

TEST(WaveInTags, InfoChunkWrittenByFfmpegFillsTheCommonTags) {
  const std::string dir = FreshTestDir();
  const std::string path = dir + "/tagged.wav";
  // The Cyrillic title checks that non-ASCII text comes back intact in the UTF-16 tag.
  ASSERT_TRUE(Sh(std::string("ffmpeg -v error -y ") + kSine +
                 " -metadata title='Песня о тебе' -metadata artist=Artist -metadata album='The Album'"
                 " -metadata genre=Rock -metadata date=1999 -metadata track=7 -c:a pcm_s16le " + Q(path)));
  TWaveIn in;
  in.SetFileName(path);
  ASSERT_TRUE(in.Valid());
  EXPECT_EQ(in.CommonTags().Title(), u"Песня о тебе");
  EXPECT_EQ(in.CommonTags().Artist(), u"Artist");
  EXPECT_EQ(in.CommonTags().Album(), u"The Album");
  EXPECT_EQ(in.CommonTags().Genre(), u"Rock");
  // Year and track come back as narrow strings.
  EXPECT_EQ(in.CommonTags().Year(), "1999");
  EXPECT_EQ(in.CommonTags().Track(), "7");
  // The next file has no tags: nothing of the last one is left behind.
  const std::string plain = dir + "/plain.wav";
  WriteFileBytes(plain, StereoFileWith({}, Ramp(400)));
  // The same reader with a new file name.
  in.SetFileName(plain);
  ASSERT_TRUE(in.Valid());
  EXPECT_TRUE(in.CommonTags().Title().empty());
}

}  // namespace
