// The Ogg Vorbis reader against files written by oggenc, with oggdec as the referee for
// the decoded samples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Au_Vorbis.h"
#include "VorbisComments.h"
#include "VorbisTestSupport.h"

namespace zelvo::testing {
namespace {

// Joins the files byte for byte. For Ogg inputs the result is a chained stream with one logical
// bitstream per part.
std::string Concatenate(const std::string& dir, const std::string& name,
                        const std::vector<std::string>& parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) {
    const auto bytes = ReadFileBytes(part);
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  const std::string path = dir + "/" + name;
  WriteFileBytes(path, all);
  return path;
}

struct DecodeCase {
  const char* name;
  // Logical bitstreams (rate, channels, seconds) chained in one file; the reader plays
  // those of the first one's format up to the first that differs.
  std::vector<std::array<double, 3>> links;
  // The number of leading links the reader should play; it decides which oggdec outputs make up
  // the expected samples.
  size_t playedLinks;
};

class VorbisInDecode : public ::testing::TestWithParam<DecodeCase> {};

// Builds the chain from oggenc outputs and decodes the played links one by one with oggdec. It
// then checks the reader's reported format, length and size, and every sample against that
// reference.
TEST_P(VorbisInDecode, MatchesOggdecSampleForSample) {
  const DecodeCase& c = GetParam();
  const std::string dir = FreshTestDir();
  std::vector<std::string> parts;
  for (size_t i = 0; i < c.links.size(); ++i) {
    const auto& [rate, channels, seconds] = c.links[i];
    // Each link gets its own -s value (100, 101, ...), so the chained logical bitstreams carry
    // different serial numbers.
    parts.push_back(MakeOggWithOggenc(dir, "link" + std::to_string(i), static_cast<uint32_t>(rate),
                                      static_cast<uint32_t>(channels), seconds,
                                      "-s " + std::to_string(100 + i)));
  }
  const std::string file = Concatenate(dir, "source.ogg", parts);
  std::vector<int16_t> expected;
  // In ChainThenOtherFormat only the first link counts, and the mono 22050 Hz link adds nothing.
  for (size_t i = 0; i < c.playedLinks; ++i) {
    // The reader hands out WAV channel order (5.1: L R C LFE rL rR), not Vorbis order.
    const auto part = DecodeWithOggdecInWavOrder(parts[i]);
    ASSERT_FALSE(part.empty());
    expected.insert(expected.end(), part.begin(), part.end());
  }
  // Channels and rate are expected to be those of the first link.
  const auto channels = static_cast<uint32_t>(c.links[0][1]);

  TVorbisIn reader;
  reader.SetFileName(file);
  EXPECT_EQ(reader.Channels(), channels);
  EXPECT_EQ(reader.SampleRate(), static_cast<uint32_t>(c.links[0][0]));
  EXPECT_EQ(reader.BitsPerSample(), 16u);
  EXPECT_EQ(reader.TotalSamples(), static_cast<int64_t>(expected.size() / channels));
  // Size is in bytes of 16-bit samples, two bytes per interleaved sample.
  EXPECT_EQ(reader.Size(), static_cast<int64_t>(expected.size() * 2));

  const std::vector<int16_t> decoded = AsSamples(ReadAll(reader, 5000));
  ASSERT_EQ(decoded.size(), expected.size());
  EXPECT_TRUE(decoded == expected);
}

// The lambda turns each case's name into the test name's suffix.
INSTANTIATE_TEST_SUITE_P(
    Files, VorbisInDecode,
    ::testing::Values(DecodeCase{"Mono22k", {{22050, 1, 2.5}}, 1},
                      DecodeCase{"Stereo48k", {{48000, 2, 3}}, 1},
                      DecodeCase{"SixChannels", {{44100, 6, 1}}, 1},
                      DecodeCase{"ChainSameFormat", {{44100, 2, 2}, {44100, 2, 2.5}}, 2},
                      DecodeCase{"ChainThenOtherFormat", {{44100, 2, 2}, {22050, 1, 2}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VorbisIn, SizeOfTenSecondsStereo) {
  const std::string file = MakeOggWithOggenc(FreshTestDir(), "ten", 44100, 2, 10);
  TVorbisIn reader;
  reader.SetFileName(file);
  // 10 s at 44100 Hz is 441000 frames; times 2 channels times 2 bytes is 1764000 bytes.
  EXPECT_EQ(reader.TotalSamples(), 441000);
  EXPECT_EQ(reader.Size(), 1764000);
  EXPECT_EQ(reader.TotalTime(), 10u);
}

TEST(VorbisIn, CommentsAndCommonTags) {
  const std::string dir = FreshTestDir();
  const std::string tagged = MakeOggWithOggenc(
      dir, "tagged", 44100, 2, 1,
      "-c ARTIST=First -c artist=Второй -c TITLE=Заголовок -c album=Альбом -c genre=Рок "
      "-c date=2011 -c TrackNumber=07 -c discnumber=2 -c comment=ignored -q 2");
  TVorbisIn reader;
  reader.SetFileName(tagged);
  const TVorbisTags& comments = reader.Comments();
  // ARTIST and artist are the same key, so the later value wins. TrackNumber also matches despite
  // its case, and discnumber and comment are not among the fields kept.
  EXPECT_EQ(comments.Artist(), u"Второй");
  EXPECT_EQ(comments.Title(), u"Заголовок");
  EXPECT_EQ(comments.Album(), u"Альбом");
  EXPECT_EQ(comments.Genre(), u"Рок");
  EXPECT_EQ(comments.Date(), u"2011");
  EXPECT_EQ(comments.Track(), u"07");
  EXPECT_EQ(comments.Disc(), u"");  // this reader takes the six fields only
  EXPECT_EQ(reader.CommonTags().Artist(), u"Второй");
  EXPECT_EQ(reader.CommonTags().Title(), u"Заголовок");
  EXPECT_EQ(reader.CommonTags().Album(), u"Альбом");
  EXPECT_EQ(reader.CommonTags().Genre(), u"Рок");
  EXPECT_EQ(reader.CommonTags().Year(), "2011");
  EXPECT_EQ(reader.CommonTags().Track(), "07");
  EXPECT_EQ(reader.NominalBitrate(), 96000);  // what oggenc -q 2 declares at 44.1 kHz stereo
  EXPECT_LE(reader.MaxBitrate(), 0);
  EXPECT_LE(reader.MinBitrate(), 0);

  // The next file brings its own tags: nothing of the previous one stays.
  reader.SetFileName(MakeOggWithOggenc(dir, "plain", 44100, 2, 1));
  EXPECT_EQ(reader.Comments().Artist(), u"");
  EXPECT_EQ(reader.CommonTags().Title(), u"");
  EXPECT_EQ(reader.CommonTags().Year(), "");
}

TEST(VorbisComment, KeysAndValues) {
  struct Case {
    std::vector<const char*> entries;
    std::u16string artist, title;
  };
  // A later key overrides an earlier one, and entries with no '=' or an empty name change nothing.
  // The value is everything after the first '=', so a=b stays whole. A name must match in full, so
  // titles is not title, and title= gives an empty value. UTF-8 bytes come out as UTF-16.
  const std::vector<Case> cases = {
      {{"ARTIST=First", "artist=Second"}, u"Second", u""},
      {{"artist=A", "=B", "noequals", "artist"}, u"A", u""},
      {{"Title=a=b"}, u"", u"a=b"},
      {{"titles=x", "comment=y", "title="}, u"", u""},
      {{"TITLE=\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F"}, u"", u"Песня"},
  };
  for (const Case& c : cases) {
    TVorbisTags tags;
    for (const char* entry : c.entries) ApplyVorbisComment(tags, entry);
    // The first entry labels a failing case.
    EXPECT_EQ(tags.Artist(), c.artist) << c.entries[0];
    EXPECT_EQ(tags.Title(), c.title) << c.entries[0];
  }
}

TEST(VorbisIn, FilesThatAreNotOggVorbis) {
  const std::string dir = FreshTestDir();
  const std::string ogg = MakeOggWithOggenc(dir, "good", 44100, 2, 1);
  const auto good = ReadFileBytes(ogg);
  // A real WAV file, which the decoder's message is expected to name as such.
  RunCommand("sox -n -r 8000 -c 1 -b 16 " + ShellQuote(dir + "/tone.wav") + " synth 0.5 sine 300");
  WriteFileBytes(dir + "/empty.ogg", {});
  // Keeps only the first 100 bytes of a valid file.
  WriteFileBytes(dir + "/truncated.ogg", std::vector<uint8_t>(good.begin(), good.begin() + 100));
  std::vector<uint8_t> noise(5000);
  // Deterministic bytes, so the case is the same on every run.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
  WriteFileBytes(dir + "/noise.ogg", noise);

  struct Case {
    std::string file;
    bool decoderRefuses;  // else the file cannot even be opened
    std::string cause;    // what the message says after the decoder's code
  };
  for (const Case& c : {Case{dir + "/tone.wav", true, ": not an Ogg Vorbis file (it is a WAV file)"},
                        Case{dir + "/empty.ogg", true, ": the file is empty"},
                        Case{dir + "/truncated.ogg", true, ": the file is damaged"},
                        Case{dir + "/noise.ogg", true, ": not an Ogg Vorbis file"},
                        Case{dir + "/missing.ogg", false, ""}}) {
    SCOPED_TRACE(c.file);
    TVorbisIn reader;
    reader.SetFileName(c.file);
    EXPECT_FALSE(reader.Valid());
    try {
      reader.Channels();
      ADD_FAILURE() << "no error";
    } catch (const EAuException& e) {
      const std::string message = e.what();
      if (c.decoderRefuses) {
        const std::string prefix = "Failed to open an ogg file: ";
        // The message is the prefix, a negative decoder code, then optionally ': ' and a cause,
        // such as the prefix, the code and ': the file is empty'.
        ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_LT(std::atoi(message.c_str() + prefix.size()), 0) << message;
        // The cause is everything from the first ':' after the code; with no colon it is empty.
        const size_t code = message.find(':', prefix.size());
        EXPECT_EQ(code == std::string::npos ? "" : message.substr(code), c.cause);
      } else {
        EXPECT_EQ(message, "Failed to open stream");
      }
    }
    // The same component goes on with a good file.
    reader.SetFileName(ogg);
    EXPECT_TRUE(reader.Valid());
    EXPECT_EQ(reader.Channels(), 2u);
  }
}

TEST(VorbisIn, RangeIsSampleExact) {
  const std::string file = MakeOggWithOggenc(FreshTestDir(), "range", 44100, 2, 2);
  const auto all = DecodeWithOggdec(file);
  TVorbisIn reader;
  reader.SetFileName(file);
  reader.SetStartSample(30000);
  // The end sample is inclusive: 30000 to 49999 is 20000 frames. In interleaved stereo these are
  // elements 60000 to 99999 of oggdec's output.
  reader.SetEndSample(49999);
  const auto decoded = AsSamples(ReadAll(reader));
  const std::vector<int16_t> expected(all.begin() + 2 * 30000, all.begin() + 2 * 50000);
  ASSERT_EQ(decoded.size(), expected.size());
  EXPECT_TRUE(decoded == expected);
  // The range is for one run only.
  EXPECT_EQ(reader.StartSample(), 0);
  EXPECT_EQ(reader.EndSample(), -1);
}

// The chain's bitstream count and current bitstream exist only between Init and Flush. Switching
// links mid-run continues from the start of the chosen link.
TEST(VorbisIn, BitStreamsOfAChainDuringARun) {
  const std::string dir = FreshTestDir();
  const std::string first = MakeOggWithOggenc(dir, "first", 44100, 2, 2, "-s 7");
  const std::string second = MakeOggWithOggenc(dir, "second", 44100, 2, 2.5, "-s 8");
  const std::string chain = Concatenate(dir, "chain.ogg", {first, second});
  const auto expectedSecond = DecodeWithOggdec(second);

  TVorbisIn reader;
  reader.SetFileName(chain);
  // Before Init there is no open stream: no bitstreams, a bitrate of 0 and a current bitstream of
  // -1.
  EXPECT_EQ(reader.BitStreams(), 0);
  EXPECT_EQ(reader.InstantBitRate(), 0);
  EXPECT_EQ(reader.CurrentBitStream(), -1);
  reader.SetCurrentBitStream(1);  // outside a run: nothing happens

  // Init opens the chain and counts both links.
  reader.Init();
  EXPECT_EQ(reader.BitStreams(), 2);
  uint8_t* data = nullptr;
  uint32_t bytes = 4096;
  reader.GetData(data, bytes);
  ASSERT_GT(bytes, 0u);
  EXPECT_EQ(reader.CurrentBitStream(), 0);
  EXPECT_GT(reader.InstantBitRate(), 0);
  reader.SetCurrentBitStream(5);  // no such bitstream: ignored
  EXPECT_EQ(reader.CurrentBitStream(), 0);

  // After the switch, the remaining output must equal oggdec's decoding of the second file alone,
  // sample for sample.
  reader.SetCurrentBitStream(1);
  std::vector<uint8_t> rest;
  for (;;) {
    bytes = 4096;
    reader.GetData(data, bytes);
    if (bytes == 0) break;
    rest.insert(rest.end(), data, data + bytes);
  }
  EXPECT_EQ(reader.CurrentBitStream(), 1);
  // Flush closes the stream, so the count drops back to 0.
  reader.Flush();
  EXPECT_EQ(reader.BitStreams(), 0);
  EXPECT_TRUE(AsSamples(rest) == expectedSecond);
}

// The stream belongs to the test and is destroyed by it. After each full read the reader has
// rewound it to 0, so a second pass yields the same samples.
TEST(VorbisIn, StreamFromOutsideIsRewoundNotFreed) {
  const std::string file = MakeOggWithOggenc(FreshTestDir(), "memory", 22050, 1, 1);
  TMemoryStream stream;
  const auto bytes = ReadFileBytes(file);
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  const auto expected = DecodeWithOggdec(file);
  TVorbisIn reader;
  reader.SetStream(&stream);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(AsSamples(ReadAll(reader)) == expected) << "pass " << pass;
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(VorbisIn, ReadDataOutsideARunIsRefused) {
  const std::string file = MakeOggWithOggenc(FreshTestDir(), "idle", 22050, 1, 0.5);
  TVorbisIn reader;
  reader.SetFileName(file);
  ASSERT_TRUE(reader.Valid());
  // GetData before Init must fail with this message.
  EXPECT_EQ(GetDataOutsideRunError(reader), "The Stream is not opened");
}

}  // namespace
}  // namespace zelvo::testing
