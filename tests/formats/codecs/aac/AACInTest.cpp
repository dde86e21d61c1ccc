// TAACIn against the faad tool on ADTS streams made by ffmpeg: the same PCM from the first
// decoded block on (the decoder keeps its priming back itself), the bitrate estimate, tags in front of and behind the audio, and
// streams it must refuse or end cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AacFixtures.h"
#include "Au_AAC.h"
#include "PipelineDriving.h"
#include "Subprocess.h"
#include "TestFiles.h"

namespace zelvo::testing {
namespace {

struct AdtsCase {
  const char* name;
  AacSource source;
};

class AACInDecode : public ::testing::TestWithParam<AdtsCase> {};

TEST_P(AACInDecode, MatchesFaadFromTheFirstBlock) {
  const AdtsCase& c = GetParam();
  const std::string dir = FreshTestDir();
  const std::string path = dir + "/in.aac";
  ASSERT_TRUE(MakeAac(path, c.source));
  const std::vector<uint8_t> reference = FaadPcm(path);
  ASSERT_FALSE(reference.empty());

  TAACIn in;
  in.SetFileName(path);
  ASSERT_TRUE(in.Valid());
  EXPECT_EQ(in.SampleRate(), static_cast<uint32_t>(c.source.rate <= 24000 ? 2 * c.source.rate : c.source.rate));
  EXPECT_EQ(in.Channels(), c.source.channels > 2 ? static_cast<uint32_t>(c.source.channels) : 2u);
  EXPECT_EQ(in.BitsPerSample(), 16u);
  // No length: the stream is not indexed.
  EXPECT_EQ(in.TotalSamples(), -1);
  const std::vector<uint8_t> pcm = ReadAll(in, 3000);
  ASSERT_EQ(pcm.size(), reference.size());
  EXPECT_TRUE(pcm == reference);

  // The estimate: average frame bits times frames per second, from the file's own frames.
  const double frames = std::stod(ShText("ffprobe -v error -count_packets -show_entries stream=nb_read_packets "
                                         "-of default=nw=1:nk=1 " + Q(path)));
  const double bytes = static_cast<double>(ReadFileBytes(path).size());
  const int expected = static_cast<int>(8.0 * bytes / (frames * 1000.0) * (c.source.rate / 1024.0) + 0.5);
  EXPECT_EQ(in.Bitrate(), expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, AACInDecode,
                         ::testing::Values(AdtsCase{"stereo_44100", {2, 44100, 2.0}},
                                           AdtsCase{"mono_48000", {1, 48000, 1.5}},
                                           // Every channel in its speaker, in WAV order as faad writes it.
                                           AdtsCase{"surround_48000", {6, 48000, 1.0}},
                                           // Handed out at 44100 Hz, as the decoder doubles it.
                                           AdtsCase{"stereo_22050_10s", {2, 22050, 10.0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// An ADIF stream with the same audio as an ADTS one: the ADIF header (one program
// configuration, LC, two channels) followed by the ADTS frames' raw data blocks.
std::vector<uint8_t> AdifFromAdts(const std::vector<uint8_t>& adts, int rateIndex, uint32_t bitrate,
                                  bool copyrightId) {
  std::vector<int> bits;
  const auto put = [&bits](uint64_t value, int count) {
    for (int k = count - 1; k >= 0; --k) bits.push_back(static_cast<int>((value >> k) & 1));
  };
  const auto align = [&bits] {
    while (bits.size() % 8 != 0) bits.push_back(0);
  };
  for (const char c : std::string("ADIF")) put(static_cast<uint8_t>(c), 8);
  put(copyrightId ? 1 : 0, 1);
  if (copyrightId) {  // the 72-bit identification
    put(0x01, 8);
    put(0x23456789ABCDEF01ull, 64);
  }
  put(0, 3);          // original_copy, home, bitstream_type (constant rate)
  put(bitrate, 23);
  put(0, 4);          // one program configuration
  put(0, 20);         // buffer fullness
  put(0, 4);          // element instance tag
  put(1, 2);          // object type: LC
  put(rateIndex, 4);
  put(1, 4);          // one front element ...
  put(0, 4 + 4 + 2 + 3 + 4 + 3);  // ... and nothing else, no mixdowns
  put(1, 1);          // the front element is a channel pair
  put(0, 4);
  align();
  put(0, 8);          // no comment
  std::vector<uint8_t> out;
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t byte = 0;
    for (size_t k = 0; k < 8; ++k) byte = static_cast<uint8_t>((byte << 1) | bits[i + k]);
    out.push_back(byte);
  }
  for (size_t i = 0; i + 7 <= adts.size();) {
    const size_t length = ((adts[i + 3] & 3u) << 11) | (static_cast<size_t>(adts[i + 4]) << 3) | (adts[i + 5] >> 5);
    const size_t header = (adts[i + 1] & 1) != 0 ? 7 : 9;
    if (length < header || i + length > adts.size()) break;
    out.insert(out.end(), adts.begin() + static_cast<std::ptrdiff_t>(i + header),
               adts.begin() + static_cast<std::ptrdiff_t>(i + length));
    i += length;
  }
  return out;
}

TEST(AACIn, ReadsAdifStreams) {
  const std::string dir = FreshTestDir();
  const std::string adts = dir + "/in.aac";
  ASSERT_TRUE(MakeAac(adts, {2, 44100, 1.0}));
  for (const bool copyrightId : {false, true}) {
    SCOPED_TRACE(copyrightId);
    const std::string path = dir + (copyrightId ? "/id.aac" : "/plain.aac");
    WriteFileBytes(path, AdifFromAdts(ReadFileBytes(adts), 4, 131500, copyrightId));
    const std::vector<uint8_t> reference = FaadPcm(path);
    ASSERT_FALSE(reference.empty());
    TAACIn in;
    in.SetFileName(path);
    EXPECT_EQ(in.Bitrate(), 132);  // the header's bits per second, in kbit/s rounded
    EXPECT_EQ(in.SampleRate(), 44100u);
    EXPECT_EQ(in.Channels(), 2u);
    const std::vector<uint8_t> pcm = ReadAll(in);
    ASSERT_EQ(pcm.size(), reference.size());
    EXPECT_TRUE(pcm == reference);
  }
}

TEST(AACIn, CannotSeekAndHasNoLength) {
  const std::string dir = FreshTestDir();
  const std::string path = dir + "/in.aac";
  ASSERT_TRUE(MakeAac(path, {2, 44100, 1.0}));
  TAACIn in;
  in.SetFileName(path);
  EXPECT_EQ(in.TotalSamples(), -1);
  in.Init();
  EXPECT_FALSE(in.Seek(1000));
  uint8_t* data = nullptr;
  uint32_t bytes = 4096;
  in.GetData(data, bytes);
  EXPECT_EQ(bytes, 4096u);
  EXPECT_EQ(in.Size(), -1);
  in.Flush();
}

// Tags around the audio: an ID3v2 tag in front (small, or larger than the input buffer) is
// skipped and read into CommonTags; ID3v1 and APEv2 tags behind it end the data where they
// begin. The PCM is that of the bare stream in every case.
struct TagCase {
  const char* name;
  size_t frontPadding;  // bytes of comment in the ID3v2 tag; 0 for none
  const char* behind;   // bytes appended after the audio
};

class AACInTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(AACInTags, AreNotTakenForAudio) {
  const TagCase& c = GetParam();
  const std::string dir = FreshTestDir();
  const std::string bare = dir + "/bare.aac";
  ASSERT_TRUE(MakeAac(bare, {2, 44100, 1.0}));
  const std::vector<uint8_t> reference = FaadPcm(bare);

  std::string tagged = bare;
  if (c.frontPadding > 0) {
    tagged = dir + "/tagged.aac";
    ASSERT_TRUE(Sh("ffmpeg -nostdin -v error -y -i " + Q(bare) + " -c copy -f adts -write_id3v2 1 "
                   "-metadata title='Песня' -metadata artist='Иван' -metadata album=Album -metadata date=2011 "
                   "-metadata track=5 -metadata comment=" + std::string(c.frontPadding, 'x') + " " + Q(tagged)));
  }
  std::vector<uint8_t> bytes = ReadFileBytes(tagged);
  const std::string behind = c.behind;
  bytes.insert(bytes.end(), behind.begin(), behind.end());
  const std::string path = dir + "/source.aac";
  WriteFileBytes(path, bytes);

  TAACIn in;
  in.SetFileName(path);
  ASSERT_TRUE(in.Valid());
  if (c.frontPadding > 0) {
    EXPECT_EQ(in.CommonTags().Title(), u"Песня");
    EXPECT_EQ(in.CommonTags().Artist(), u"Иван");
    EXPECT_EQ(in.CommonTags().Album(), u"Album");
    EXPECT_EQ(in.CommonTags().Year(), "2011");  // from version 4's recording time (TDRC)
    EXPECT_EQ(in.CommonTags().Track(), "5");
  } else {
    EXPECT_EQ(in.CommonTags().Title(), u"");
  }
  const std::vector<uint8_t> pcm = ReadAll(in);
  ASSERT_EQ(pcm.size(), reference.size());
  EXPECT_TRUE(pcm == reference);
}

const std::string kId3v1 = "TAG" + std::string(125, ' ');
const std::string kApe = "APETAGEX" + std::string(24, 'a');  // no NUL: the case is a C string

INSTANTIATE_TEST_SUITE_P(Around, AACInTags,
                         ::testing::Values(TagCase{"id3v2_small", 100, ""},
                                           TagCase{"id3v2_larger_than_buffer", 9000, ""},
                                           TagCase{"id3v1_behind", 0, kId3v1.c_str()},
                                           TagCase{"apev2_behind", 0, kApe.c_str()},
                                           TagCase{"id3v2_and_id3v1", 100, kId3v1.c_str()}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  const char* make;  // shell command making $F; "" for no file
  const char* message;  // "" when any message of the decoder will do
};

class AACInRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AACInRefuses, WithTheReason) {
  const RefusalCase& c = GetParam();
  const std::string dir = FreshTestDir();
  const std::string path = dir + "/bad.aac";
  if (c.make[0] != '\0') {
    ASSERT_TRUE(Sh("F=" + Q(path) + "; " + c.make)) << c.make;
  }
  TAACIn in;
  in.SetFileName(path);
  std::string message;
  try {
    in.SampleRate();
  } catch (const EAuException& e) {
    message = e.what();
  }
  EXPECT_FALSE(message.empty()) << "opening must raise";
  if (c.message[0] != '\0') {
    EXPECT_EQ(message, c.message);
  }
  EXPECT_FALSE(in.Valid());
  const ReadOutcome read = TryReadAll(in);
  EXPECT_TRUE(read.data.empty());
  EXPECT_EQ(read.error, message);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AACInRefuses,
    ::testing::Values(RefusalCase{"missing", "", "Failed to open stream"},
                      RefusalCase{"empty", ": > \"$F\"", "Error nitializing the decoder"},
                      RefusalCase{"id3v2_only", "printf 'ID3\\004\\000\\000\\000\\000\\000\\012xxxxxxxxxx' > \"$F\"",
                                  "Error nitializing the decoder"},
                      RefusalCase{"wav_named_aac", "sox -n -r 8000 -c 1 -t wav \"$F\" trim 0 0.2", ""},
                      RefusalCase{"noise", "head -c 20000 /dev/urandom > \"$F\"", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Damage never crashes the reader: a stream cut inside a frame, and one with bytes
// overwritten in the middle, either deliver PCM up to the damage or fail with the decoder's
// message.
TEST(AACIn, DamagedStreamsEndOrFailCleanly) {
  const std::string dir = FreshTestDir();
  const std::string path = dir + "/in.aac";
  ASSERT_TRUE(MakeAac(path, {2, 44100, 2.0}));
  const std::vector<uint8_t> full = ReadFileBytes(path);
  const std::vector<uint8_t> reference = FaadPcm(path);

  std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(full.size() * 2 / 3 + 7));
  std::vector<uint8_t> overwritten = full;
  for (size_t i = full.size() / 2; i < full.size() / 2 + 300; ++i) overwritten[i] = static_cast<uint8_t>(i * 37);
  for (const auto& [name, bytes] : {std::pair{"cut", cut}, std::pair{"overwritten", overwritten}}) {
    SCOPED_TRACE(name);
    const std::string damaged = dir + "/" + name + ".aac";
    WriteFileBytes(damaged, bytes);
    TAACIn in;
    in.SetFileName(damaged);
    ASSERT_TRUE(in.Valid());
    const ReadOutcome read = TryReadAll(in);
    EXPECT_LT(read.data.size(), reference.size());
    // Up to the damage the PCM is the stream's own.
    const size_t whole = read.data.size() > 20000 ? read.data.size() - 20000 : 0;
    EXPECT_TRUE(std::equal(read.data.begin(), read.data.begin() + static_cast<std::ptrdiff_t>(whole), reference.begin()));
  }
}

}  // namespace
}  // namespace zelvo::testing
