// IMA and Microsoft ADPCM: decoding against sox and ffmpeg, the block arithmetic, bytes from
// outside that would lead out of a buffer, and IMA files this program writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Au_Wave.h"
#include "ImaAdpcm.h"
#include "MsAdpcm.h"
#include "WaveHeaders.h"
#include "WaveTestSupport.h"

using namespace zelvo;
using namespace zelvo::wavetest;

namespace {

// Reinterprets the bytes as 16-bit samples in the machine's byte order; an odd trailing byte is
// dropped, so 5 bytes give 2 samples.
std::vector<int16_t> Samples(const Bytes& b) {
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// The absolute differences between two decodings: the largest one and their mean.
struct Difference {
  int max = 0;
  double mean = 0;
};

// Sample by sample over the length both have.
Difference Compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  Difference d;
  const size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    // Both samples are promoted to int before subtracting, so even -32768 against 32767 gives
    // 65535 without overflow.
    const int e = std::abs(a[i] - b[i]);
    d.max = std::max(d.max, e);
    sum += e;
  }
  // With no common samples the mean stays 0 instead of dividing by zero.
  d.mean = n == 0 ? 0 : sum / static_cast<double>(n);
  return d;
}

std::string Fill(std::string cmd, const std::string& file) {
  // Replaces every $OUT with Q(file), searching again from the start after each replacement.
  for (size_t p; (p = cmd.find("$OUT")) != std::string::npos;) cmd.replace(p, 4, Q(file));
  return cmd;
}

// The source of the referee files: noise and tones kept below full scale, so that the
// reference clamp at -32767 (where sox clamps at -32768) never comes into play.
const char* kSource = "sox -n -r 22050 -c $CH -b 16 $OUT synth 1.5 pinknoise vol 0.4 : synth 1 sine 300-3000 vol 0.5";

// One referee file: its test name, its channel count, the command that encodes it and the format
// type the reader must report for it.
struct RefereeCase {
  const char* name;
  int channels;
  const char* encode;  // from $SRC to $OUT
  TWavType type;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const RefereeCase& c, std::ostream* os) { *os << c.name; }

// IMA and MS ADPCM, each written by both tools in mono and stereo: eight coded files, each decoded
// by both referees.
const RefereeCase kReferees[] = {
    {"ffmpeg_ima_mono", 1, "ffmpeg -v error -y -i $SRC -c:a adpcm_ima_wav $OUT", TWavType::wtDVIADPCM},
    {"ffmpeg_ima_stereo", 2, "ffmpeg -v error -y -i $SRC -c:a adpcm_ima_wav $OUT", TWavType::wtDVIADPCM},
    {"sox_ima_mono", 1, "sox $SRC -e ima-adpcm $OUT", TWavType::wtDVIADPCM},
    {"sox_ima_stereo", 2, "sox $SRC -e ima-adpcm $OUT", TWavType::wtDVIADPCM},
    {"ffmpeg_ms_mono", 1, "ffmpeg -v error -y -i $SRC -c:a adpcm_ms $OUT", TWavType::wtMSADPCM},
    {"ffmpeg_ms_stereo", 2, "ffmpeg -v error -y -i $SRC -c:a adpcm_ms $OUT", TWavType::wtMSADPCM},
    {"sox_ms_mono", 1, "sox $SRC -e ms-adpcm $OUT", TWavType::wtMSADPCM},
    {"sox_ms_stereo", 2, "sox $SRC -e ms-adpcm $OUT", TWavType::wtMSADPCM},
};

class AdpcmReferees : public ::testing::TestWithParam<RefereeCase> {};

// The samples per channel the fact chunk states.
int64_t FactSamples(const Bytes& file) {
  // Scans byte by byte from offset 12, past the RIFF header, for the id "fact". The count sits 8
  // bytes on, after the id and the size, and the bound i + 12 keeps those four bytes inside the
  // file. Returns -1 when there is no "fact".
  for (size_t i = 12; i + 12 <= file.size(); ++i)
    if (std::memcmp(&file[i], "fact", 4) == 0) return U32At(file, i + 8);
  return -1;
}

// Each kind has one referee that decodes by the published algorithm and must agree sample
// for sample: sox for IMA, ffmpeg for MS ADPCM. The other is held to a tolerance:
// - ffmpeg rounds each IMA step more finely: at most 128 apart (0.4 % of full scale), 32 on
//   average;
// - sox rounds the MS prediction down where the algorithm truncates toward zero, and a
//   difference of one is carried on by the predictor within a block: at most 1024 apart,
//   64 on average.
TEST_P(AdpcmReferees, DecodesLikeSoxAndFfmpeg) {
  const RefereeCase& c = GetParam();
  const std::string dir = FreshTestDir();
  const std::string src = dir + "/src.wav", coded = dir + "/coded.wav";
  std::string make = kSource;
  // kSource holds a single $CH, so one replace sets the channel count.
  make.replace(make.find("$CH"), 3, std::to_string(c.channels));
  ASSERT_TRUE(Sh(Fill(make, src)));
  std::string encode = c.encode;
  // The source path goes in for $SRC here, and Fill then puts in the output path.
  encode.replace(encode.find("$SRC"), 4, Q(src));
  ASSERT_TRUE(Sh(Fill(encode, coded)));

  TWaveIn in;
  in.SetFileName(coded);
  ASSERT_TRUE(in.Valid());
  EXPECT_EQ(in.WavType(), c.type);
  EXPECT_EQ(in.BitsPerSample(), 16u);
  EXPECT_EQ(in.Channels(), static_cast<uint32_t>(c.channels));
  EXPECT_EQ(in.SampleRate(), 22050u);
  // The reader's own decoding, interleaved channel by channel.
  const auto ours = Samples(ReadAll(in));
  // The length is the fact chunk's count; the referees decode whole blocks.
  const int64_t frames = FactSamples(ReadFileBytes(coded));
  // Samples are interleaved, so their count is frames times channels.
  EXPECT_EQ(static_cast<int64_t>(ours.size()), frames * c.channels);
  EXPECT_EQ(in.TotalSamples(), frames);

  // Both referees decode the same coded file to raw 16-bit samples on standard output.
  const auto sox = Samples(ShOut("sox " + Q(coded) + " -t s16 -"));
  const auto ffmpeg = Samples(ShOut("ffmpeg -v error -i " + Q(coded) + " -f s16le -"));
  // The referees decode whole blocks, so they can only be longer; Compare then looks only at the
  // reader's length.
  ASSERT_GE(sox.size(), ours.size());
  ASSERT_GE(ffmpeg.size(), ours.size());
  // The exact referee is sox for IMA and ffmpeg for MS ADPCM; the other one is held to the
  // tolerances described above.
  const bool ima = c.type == TWavType::wtDVIADPCM;
  EXPECT_EQ(Compare(ours, ima ? sox : ffmpeg).max, 0);
  const Difference d = Compare(ours, ima ? ffmpeg : sox);
  EXPECT_LE(d.max, ima ? 128 : 1024);
  EXPECT_LE(d.mean, ima ? 32.0 : 64.0);

  // A range starts at its exact frame, inside a block as well.
  in.SetStartSample(1234);
  in.SetEndSample(5678);
  const auto range = Samples(ReadAll(in));
  // The range is inclusive at both ends: 5678 - 1234 + 1 = 4445 frames.
  ASSERT_EQ(range.size(), static_cast<size_t>(5678 - 1234 + 1) * c.channels);
  // The range must equal the full decoding from frame 1234 on, so a start inside a block is
  // reached exactly.
  EXPECT_TRUE(std::equal(range.begin(), range.end(), ours.begin() + 1234 * c.channels));
}

// Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(Files, AdpcmReferees, ::testing::ValuesIn(kReferees),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the block arithmetic ----

TEST(AdpcmBlocks, SampleCountsPerBlock) {
  // Each IMA channel has a 4-byte header holding one sample, and the rest of the block is 4-bit
  // codes. Mono 256 gives (256 - 4) x 2 + 1 = 505 frames; stereo 512 leaves 252 code bytes per
  // channel, again 505; mono 512 gives 508 x 2 + 1 = 1017.
  EXPECT_EQ(ima::FramesPerBlock(256, 1), 505u);
  EXPECT_EQ(ima::FramesPerBlock(512, 2), 505u);
  EXPECT_EQ(ima::FramesPerBlock(512, 1), 1017u);
  // The value for the header's samples-per-block field agrees with the frame count.
  EXPECT_EQ(ImaHeaderSamplesPerBlock(512, 1), 1017);
  EXPECT_EQ(ImaHeaderSamplesPerBlock(512, 2), 505);
  // Both calls give 500, whatever the channel count.
  EXPECT_EQ(msadpcm::FramesPerBlock(500, 2), 500u);
  EXPECT_EQ(msadpcm::FramesPerBlock(500, 1), 500u);
  EXPECT_FALSE(ima::BlockLayoutUsable(516, 2));  // stereo needs whole 8-byte groups
  EXPECT_FALSE(ima::BlockLayoutUsable(512, 3));
  // An MS ADPCM block has 7 header bytes per channel, two of its samples among them. Stereo 256
  // leaves 242 code bytes: 242 x 2 / 2 + 2 = 244 frames, fewer than the 500 asked for.
  EXPECT_FALSE(msadpcm::BlockLayoutUsable(256, 500, 2));
}

TEST(AdpcmBlocks, ImaBlocksDecodeToTheirFullCountAndNoFurther) {
  // Both layouts hold 505 frames.
  for (const auto& [block, channels] : {std::pair{256u, 1u}, std::pair{512u, 2u}}) {
    SCOPED_TRACE(block);
    // The content of the block does not matter here, only how far the decoder writes.
    std::vector<uint8_t> coded(block, 0x77);
    const uint32_t frames = ima::FramesPerBlock(block, channels);
    // Eight sentinel samples past the end show any write beyond the block's frames.
    std::vector<int16_t> out(frames * channels + 8, 12345);
    TDVI_ADPCM_STATE_STEREO state;
    ima::DecodeBlock(coded.data(), block, channels, out.data(), state);
    EXPECT_EQ(frames, 505u);
    for (size_t i = frames * channels; i < out.size(); ++i) EXPECT_EQ(out[i], 12345) << i;
  }
}

TEST(AdpcmBlocks, ImaDecodingStopsAtMinus32767AndTakesStepIndexesAbove88As88) {
  std::vector<uint8_t> coded(256, 0xFF);  // every code: the largest step downwards
  coded[0] = 0x00;
  coded[1] = 0x83;  // -32000
  coded[2] = 200;   // no such step index
  coded[3] = 0;
  std::vector<int16_t> out(505);
  TDVI_ADPCM_STATE_STEREO state;
  // A step index taken as 88 is the largest step, so the first code after the header drives the
  // sample from -32000 below the limit, where it is held at -32767.
  ima::DecodeBlock(coded.data(), 256, 1, out.data(), state);
  EXPECT_EQ(out[0], -32000);
  EXPECT_EQ(out[1], -32767);
  // No sample ever reaches -32768.
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32767);
}

// A hand-made MS ADPCM block: predictor, delta, sample 1, sample 2 and one byte of codes.
std::vector<uint8_t> MsMonoBlock(uint8_t predictor, int16_t delta, int16_t s1, int16_t s2, uint8_t codes) {
  // Seven header bytes and one code byte: the two header samples plus two 4-bit codes make four
  // samples. The fields are copied in the machine's byte order.
  std::vector<uint8_t> b(7 + 1);
  b[0] = predictor;
  std::memcpy(&b[1], &delta, 2);
  std::memcpy(&b[3], &s1, 2);
  std::memcpy(&b[5], &s2, 2);
  b[7] = codes;
  return b;
}

TEST(AdpcmBlocks, MsPredictionTruncatesTowardZero) {
  // -601 x 128 = -76928: a prediction of -300.5 gives -300, not -301.
  TMS_ADPCM_INFO info;
  info.NumCoeff = 1;
  // Only the first coefficient counts: prediction = (-601 x 128 + 0 x 0) / 256.
  info.CoefSets[0][0] = 128;
  info.CoefSets[0][1] = 0;
  // A code byte of 0 adds nothing to the prediction, so the third sample is the prediction itself.
  const auto block = MsMonoBlock(0, 16, -601, 0, 0x00);
  std::vector<int16_t> out(4);
  TMSADPCMBlockHeaderStereo state;
  msadpcm::DecodeBlock(block.data(), 4, 1, info, out.data(), state);
  EXPECT_EQ(out[0], 0);     // sample 2 first
  EXPECT_EQ(out[1], -601);  // then sample 1
  EXPECT_EQ(out[2], -300);
}

TEST(AdpcmBlocks, MsPredictorIndexBeyondThePairsUsesTheLastPair) {
  // Only two pairs exist, while the block asks for index 250.
  TMS_ADPCM_INFO info;
  info.NumCoeff = 2;
  info.CoefSets[0][0] = 0;
  info.CoefSets[1][0] = 256;  // repeat the last sample
  const auto block = MsMonoBlock(250, 16, 1000, 0, 0x00);
  std::vector<int16_t> out(4);
  TMSADPCMBlockHeaderStereo state;
  msadpcm::DecodeBlock(block.data(), 4, 1, info, out.data(), state);
  // Pair 1 is (256, 0): 1000 x 256 / 256 = 1000, and codes of 0 add nothing, so both predicted
  // samples repeat 1000.
  EXPECT_EQ(out[2], 1000);
  EXPECT_EQ(out[3], 1000);
}

TEST(AdpcmBlocks, ImaEncodingOfAConstantSignalDecodesWithinOneStep) {
  // 1017 samples fill one 512-byte mono block; the jump from 0 to 1000 makes the step grow first.
  std::vector<int16_t> in(1017, 1000);
  in[0] = 0;
  std::vector<uint8_t> block(512);
  TDVI_ADPCM_ENCODE_STATE_STEREO enc;
  ima::EncodeBlock(in.data(), 512, 1, block.data(), enc);
  std::vector<int16_t> out(1017);
  TDVI_ADPCM_STATE_STEREO dec;
  ima::DecodeBlock(block.data(), 512, 1, out.data(), dec);
  // The first sample travels uncoded in the block header, so it comes back exactly.
  EXPECT_EQ(out[0], 0);
  // Once the step has adapted, the value stays within one step (at most 16 here) of 1000.
  for (size_t i = 100; i < out.size(); ++i) EXPECT_NEAR(out[i], 1000, 16) << i;
}

// ---- damaged and unusual headers ----

// An ADPCM WAV header with chosen fields and data.
Bytes AdpcmFile(uint16_t tag, uint16_t channels, uint16_t blockAlign, uint16_t bits, uint16_t samplesPerBlock,
                const Bytes& extra, bool fact, uint32_t factSamples, const Bytes& data) {
  // Layout: the RIFF header; a fmt chunk of 20 + extra bytes (the 16 plain bytes, the extension
  // size, samples per block, then extra); an optional fact chunk; the data chunk.
  Bytes b;
  Append(b, "RIFF");
  Append32(b, 0);
  Append(b, "WAVEfmt ");
  Append32(b, static_cast<uint32_t>(20 + extra.size()));
  Append16(b, tag);
  Append16(b, channels);
  Append32(b, 22050);
  // Rate and byte rate are fixed, and the cases vary only the other fields.
  Append32(b, 11025);
  Append16(b, blockAlign);
  Append16(b, bits);
  // The extension size counts the samples-per-block field plus the extra bytes.
  Append16(b, static_cast<uint16_t>(2 + extra.size()));
  Append16(b, samplesPerBlock);
  b.insert(b.end(), extra.begin(), extra.end());
  if (fact) {
    Append(b, "fact");
    Append32(b, 4);
    Append32(b, factSamples);
  }
  Append(b, "data");
  Append32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  // The RIFF size is patched last: the whole file minus the 8 bytes of the RIFF id and size.
  Put32At(b, 4, static_cast<uint32_t>(b.size() - 8));
  return b;
}

// The count is written as given and is followed by min(count, 64) pairs of (256, 0); a count of 0
// leaves only the count.
Bytes MsCoefficients(uint16_t count) {
  Bytes e;
  Append16(e, count);
  for (uint16_t i = 0; i < std::min<uint16_t>(count, 64); ++i) {
    Append16(e, 256);
    Append16(e, 0);
  }
  return e;
}

TEST(AdpcmHeaders, FilesThatWouldLeadOutOfABufferAreRefusedOrClamped) {
  struct Case {
    const char* name;
    Bytes file;
    bool valid;
    int64_t frames;  // delivered when valid
  };
  // 1024 bytes: four 256-byte blocks.
  const Bytes blocks(1024, 0x35);
  // One 8192-byte mono block decodes to (8192 - 4) x 2 + 1 = 16377 frames. A fact of 100000 is cut
  // to the 4 x 505 frames that four blocks hold. A 256-byte stereo MS block holds only 244 frames.
  // The short coefficient list claims 7 pairs but has bytes for 2. Predictor 255 still gives four
  // blocks of 500 frames, the 2000 the fact states.
  const Case cases[] = {
      {"ima_no_fact", AdpcmFile(17, 1, 256, 4, 505, {}, false, 0, blocks), false, 0},
      {"ima_8_bit_codes", AdpcmFile(17, 1, 256, 8, 505, {}, true, 2020, blocks), false, 0},
      {"ima_three_channels", AdpcmFile(17, 3, 256, 4, 505, {}, true, 100, blocks), false, 0},
      {"ima_stereo_half_group", AdpcmFile(17, 2, 260, 4, 253, {}, true, 100, blocks), false, 0},
      {"ima_block_decoding_past_16k", AdpcmFile(17, 1, 8192, 4, 16377, {}, true, 16377, Bytes(8192, 0x35)), true, 16377},
      {"ima_fact_beyond_the_data", AdpcmFile(17, 1, 256, 4, 505, {}, true, 100000, blocks), true, 4 * 505},
      {"ms_coefficient_count_33", AdpcmFile(2, 1, 256, 4, 500, MsCoefficients(33), true, 500, blocks), false, 0},
      {"ms_coefficients_cut_short", AdpcmFile(2, 1, 256, 4, 500, [] { Bytes e = MsCoefficients(7); e.resize(10); return e; }(), true, 500, blocks), false, 0},
      {"ms_no_coefficients", AdpcmFile(2, 1, 256, 4, 500, MsCoefficients(0), true, 500, blocks), false, 0},
      {"ms_more_samples_than_the_block_holds", AdpcmFile(2, 2, 256, 4, 500, MsCoefficients(7), true, 500, blocks), false, 0},
      {"ms_one_sample_per_block", AdpcmFile(2, 1, 256, 4, 1, MsCoefficients(7), true, 500, blocks), false, 0},
      {"ms_predictor_index_255", AdpcmFile(2, 1, 256, 4, 500, MsCoefficients(7), true, 2000, Bytes(1024, 0xFF)), true, 2000},
  };
  const std::string dir = FreshTestDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".wav";
    WriteFileBytes(path, c.file);
    TWaveIn in;
    in.SetFileName(path);
    EXPECT_EQ(in.Valid(), c.valid);
    const Bytes pcm = ReadAll(in);
    // Two bytes per 16-bit sample; a refused file must give no bytes at all.
    EXPECT_EQ(static_cast<int64_t>(pcm.size()), c.frames * 2 * (c.valid ? in.Channels() : 0));
  }
}

// ---- writing IMA ADPCM ----

struct BlockCountCase {
  // The samples written, the 512-byte blocks expected, and whether the input reports its size.
  int64_t samples;
  int blocks;
  bool sizeKnown = true;
};

TEST(AdpcmWrite, BlockCountsAndTheExtraSilentBlockAtAnExactBoundary) {
  // A 512-byte mono block holds 1017 frames: 1016 fit in one, 1018 and 1500 need two, and 2034
  // fills exactly two. The exact boundaries 1017 and 2034 get one silent block more.
  const BlockCountCase cases[] = {{1016, 1}, {1017, 2}, {1018, 2}, {2034, 3}, {1500, 2, false}};
  const std::string dir = FreshTestDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    SCOPED_TRACE(c.sizeKnown ? "size known" : "size unknown");
    const std::string path = dir + "/" + std::to_string(c.samples) + ".wav";
    PatternInput in(c.samples * 2, c.sizeKnown, 1, 16, 22050);
    TWaveOut out;
    out.SetWavType(TWavType::wtDVIADPCM);
    out.SetInput(&in);
    out.SetFileName(path);
    EXPECT_EQ(RunToEnd(out).message, "");
    const Bytes f = ReadFileBytes(path);
    // 60 header bytes: 12 for RIFF, 28 for fmt with its 20-byte body, 12 for fact and 8 for the
    // data chunk's id and size.
    ASSERT_EQ(f.size(), 60u + 512u * c.blocks);
    // Offsets in that header: 20 the format tag, 38 samples per block, 48 the fact count, 56 the
    // data size, 4 the RIFF size.
    EXPECT_EQ(U16At(f, 20), 0x11);
    EXPECT_EQ(U16At(f, 38), 1017);
    EXPECT_EQ(U32At(f, 48), static_cast<uint32_t>(c.samples));  // fact: the real samples
    EXPECT_EQ(U32At(f, 56), 512u * c.blocks);
    EXPECT_EQ(U32At(f, 4), f.size() - 8);
    if (c.samples == 1017) {  // the second block is silence: it starts at 0 and settles there
      // The block's header sample is 0.
      EXPECT_EQ(U16At(f, 60 + 512), 0);
      std::vector<int16_t> second(1017);
      TDVI_ADPCM_STATE_STEREO state;
      ima::DecodeBlock(f.data() + 60 + 512, 512, 1, second.data(), state);
      // From sample 900 on, the decoded silence must stay within 8 of zero.
      for (size_t i = 900; i < second.size(); ++i) EXPECT_LE(std::abs(second[i]), 8) << i;
    }
    // sox counts whole blocks.
    EXPECT_EQ(std::stoll(ShText("sox --i -s " + Q(path))), 1017 * c.blocks);
  }
}

struct WriteCase {
  const char* name;
  int channels;
  // The block size to write, in bytes.
  uint16_t blockSize;
};

TEST(AdpcmWrite, FilesWrittenDecodeInSoxAndFfmpegAsHere) {
  const WriteCase cases[] = {{"mono_512", 1, 512}, {"stereo_512", 2, 512}, {"mono_256", 1, 256},
                             {"stereo_2048", 2, 2048}};
  const std::string dir = FreshTestDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = dir + "/" + c.name + "-src.wav", dst = dir + "/" + c.name + ".wav";
    std::string make = kSource;
    make.replace(make.find("$CH"), 3, std::to_string(c.channels));
    ASSERT_TRUE(Sh(Fill(make, src)));
    TWaveIn in;
    in.SetFileName(src);
    // The original is read through the reader so that both sides have the same sample order.
    const auto original = Samples(ReadAll(in));
    TWaveOut out;
    out.SetWavType(TWavType::wtDVIADPCM);
    out.SetBlockSize(c.blockSize);
    out.SetInput(&in);
    out.SetFileName(dst);
    ASSERT_EQ(RunToEnd(out).message, "");
    // ffprobe must recognise the written file as IMA ADPCM with the source's rate and channel
    // count.
    EXPECT_EQ(ShText("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + Q(dst)),
              "adpcm_ima_wav,22050," + std::to_string(c.channels) + "\n");
    // Offset 32 is the block align field, which holds the block size.
    EXPECT_EQ(U16At(ReadFileBytes(dst), 32), c.blockSize);
    TWaveIn back;
    back.SetFileName(dst);
    const auto ours = Samples(ReadAll(back));
    // The fact count trims the padding of the last block, so the length matches the source
    // exactly.
    ASSERT_EQ(ours.size(), original.size());
    // As in the referee test: sox must agree exactly, ffmpeg within 128 at most and 32 on average.
    EXPECT_EQ(Compare(ours, Samples(ShOut("sox " + Q(dst) + " -t s16 -"))).max, 0);
    const Difference ff = Compare(ours, Samples(ShOut("ffmpeg -v error -i " + Q(dst) + " -f s16le -")));
    EXPECT_LE(ff.max, 128);
    EXPECT_LE(ff.mean, 32.0);
    // And the coding itself is sound: at least 20 dB signal to noise.
    double signal = 0, noise = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      signal += static_cast<double>(original[i]) * original[i];
      noise += static_cast<double>(ours[i] - original[i]) * (ours[i] - original[i]);
    }
    // 20 dB means that the error energy is at most one hundredth of the signal energy.
    EXPECT_GE(10 * std::log10(signal / noise), 20.0);
  }
}

TEST(AdpcmWrite, AppendingToAnImaFileContinuesItsBlocks) {
  const std::string dir = FreshTestDir();
  const std::string a = dir + "/a.wav", b = dir + "/b.wav", target = dir + "/t.wav";
  // 0.7 s and 0.5 s of stereo at 22050 Hz; 0.5 s is 11025 frames.
  ASSERT_TRUE(Sh("sox -n -r 22050 -c 2 -b 16 " + Q(a) + " synth 0.7 pinknoise vol 0.4"));
  ASSERT_TRUE(Sh("sox -n -r 22050 -c 2 -b 16 " + Q(b) + " synth 0.5 sine 440 vol 0.5"));
  TWaveIn in;
  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(target);
  out.SetWavType(TWavType::wtDVIADPCM);
  // A 1024-byte stereo block has 8 header bytes and 1016 code bytes, which give 1016 + 1 = 1017
  // frames.
  out.SetBlockSize(1024);
  in.SetFileName(a);
  ASSERT_EQ(RunToEnd(out).message, "");
  // sox decodes the first file before the append, for comparison with the start of the result.
  const auto first = Samples(ShOut("sox " + Q(target) + " -t s16 -"));
  // Whole blocks after the 60-byte header.
  const size_t firstBlocks = (ReadFileBytes(target).size() - 60) / 1024;
  // A fresh writer with the default block size adopts the file's own.
  TWaveOut more;
  more.SetInput(&in);
  more.SetFileName(target);
  // Appends to the existing target instead of replacing it.
  more.SetFileMode(TFileOutputMode::foAppend);
  in.SetFileName(b);
  ASSERT_EQ(RunToEnd(more).message, "");
  EXPECT_EQ(more.BlockSize(), 1024);
  EXPECT_EQ(more.WavType(), TWavType::wtDVIADPCM);
  const Bytes f = ReadFileBytes(target);
  // The data is still whole 1024-byte blocks, and the sizes at offsets 56 and 4 are updated.
  EXPECT_EQ((f.size() - 60) % 1024, 0u);
  EXPECT_EQ(U32At(f, 56), f.size() - 60);
  EXPECT_EQ(U32At(f, 4), f.size() - 8);
  const uint32_t perBlock = 1024 - 8 + 1;
  // 11025 is the second file's exact length; the first file's padded last block stays in the
  // count, so the appended frames start on a block boundary.
  EXPECT_EQ(U32At(f, 48), firstBlocks * perBlock + 11025);  // earlier blocks in full, then exact
  TWaveIn back;
  back.SetFileName(target);
  const auto all = Samples(ReadAll(back));
  ASSERT_EQ(all.size(), (firstBlocks * perBlock + 11025) * 2);
  // The append leaves the first file's samples unchanged.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
  EXPECT_EQ(Compare(all, Samples(ShOut("sox " + Q(target) + " -t s16 -"))).max, 0);
}

// Stereo 516 leaves 508 code bytes, which are not whole 8-byte groups. Mono 40000 would give
// (40000 - 4) x 2 + 1 = 79993 frames per block, more than a 16-bit field holds.
TEST(AdpcmWrite, LayoutsItCannotWriteAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    uint32_t channels;
    uint16_t block;
    const char* message;
  } cases[] = {
      {"three_channels", 3, 512, "Cannot encode more than 2 channels into ADPCM."},
      {"stereo_half_group", 2, 516, "Cannot encode ADPCM with this block size."},
      {"mono_samples_beyond_16_bits", 1, 40000, "Cannot encode ADPCM with this block size."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PatternInput in(40000, true, c.channels, 16, 22050);
    TMemoryStream target;
    TWaveOut out;
    out.SetWavType(TWavType::wtDVIADPCM);
    out.SetBlockSize(c.block);
    out.SetInput(&in);
    out.SetStream(&target);
    const RunResult r = RunToEnd(out);
    EXPECT_EQ(r.message, c.message);
    // Refused before anything is written: the stream stays empty.
    EXPECT_EQ(target.Size(), 0);
  }
}

}  // namespace
