// libmp4ff.so through its C entry points, over callbacks on bytes in memory: tracks, AAC
// decoder configurations, sample tables and sample bytes against ffprobe's view of the same
// file (ffmpeg's layouts) or against what make_mp4.py laid out (the odd ones), metadata, and
// streams it must refuse without reading outside its callbacks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "TestFiles.h"
#include "mp4ff.h"

namespace zelvo::testing {
namespace {

// The caller's stream: bytes in memory, with switches for misbehaving callbacks.
struct MemorySource {
  std::vector<uint8_t> bytes;
  uint64_t pos = 0;
  bool failSeeks = false;
  bool overstate = false;  // read claims more than it was asked for
  int reads = 0;
  int seeks = 0;
  mp4ff_callback_t callbacks{&Read, &Write, &Seek, &Truncate, this};

  static uint32_t Read(void* user, void* buffer, uint32_t length) {
    auto* self = static_cast<MemorySource*>(user);
    ++self->reads;
    if (self->pos >= self->bytes.size()) return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, self->bytes.size() - self->pos));
    std::memcpy(buffer, self->bytes.data() + self->pos, n);
    self->pos += n;
    return self->overstate ? length + 100 : n;
  }
  static uint32_t Write(void*, void*, uint32_t) {
    ADD_FAILURE() << "a reading handle never writes";
    return 0;
  }
  static uint32_t Seek(void* user, uint64_t position) {
    auto* self = static_cast<MemorySource*>(user);
    ++self->seeks;
    if (self->failSeeks) return 0;
    self->pos = position;
    return static_cast<uint32_t>(position);
  }
  static uint32_t Truncate(void*) { return 0; }
};

struct Packet {
  int64_t pos;
  int64_t size;
};

// The audio packets of the sample table as ffprobe lists them, edit lists not applied.
std::vector<Packet> ProbePackets(const std::string& path) {
  const std::string text = ShText("ffprobe -v error -ignore_editlist 1 -select_streams a:0 -show_entries "
                                  "packet=pos,size -of csv=p=0 " + Q(path));
  std::vector<Packet> packets;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    Packet p{};
    if (std::sscanf(line.c_str(), "%ld,%ld", &p.size, &p.pos) == 2) packets.push_back(p);
  }
  return packets;
}

std::string Meta(decltype(&mp4ff_meta_get_title) get, const mp4ff_t* f) {
  char* value = nullptr;
  const int32_t found = get(f, &value);
  std::string text = value != nullptr ? value : "";
  mp4ff_free_decoder_config(reinterpret_cast<unsigned char*>(value));
  return found ? text : "<none>";
}

std::string Make(const std::string& name, const std::string& options) {
  const std::string path = FreshTestDir() + "/" + name;
  EXPECT_TRUE(Sh("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=500:d=1:r=44100 " + options + " " + Q(path)));
  return path;
}

std::string Probe(const std::string& path, const std::string& entries) {
  return ShText("ffprobe -v error -select_streams a:0 -show_entries " + entries + " -of default=nw=1:nk=1 " + Q(path) +
                " | head -n 1 | tr -d '\\n'");
}

// ffmpeg's layouts: the index behind or before the audio, fragments (one moov without
// samples, then moof and mdat pairs), and other rates and channel counts.
struct FfmpegLayout {
  const char* name;
  const char* options;
  // ffprobe's bitrate is that of the samples it indexed when opening, which for a DASH file is
  // all but its last fragment; the reader's counts them all.
  bool allIndexed = true;
};

class Mp4ffLayout : public ::testing::TestWithParam<FfmpegLayout> {};

TEST_P(Mp4ffLayout, TracksSamplesAndMetadata) {
  const std::string path =
      Make("in.m4a", std::string("-c:a aac -metadata title=Title -metadata artist='Артист' -metadata "
                                 "album=Album -metadata date=1999 -metadata genre=Jazz -metadata track=7/9 ") +
                         GetParam().options);
  MemorySource source;
  source.bytes = ReadFileBytes(path);
  mp4ff_t* f = mp4ff_open_read(&source.callbacks);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(mp4ff_total_tracks(f), 1);
  unsigned char* config = nullptr;
  unsigned int size = 0;
  ASSERT_EQ(mp4ff_get_decoder_config(f, 0, &config, &size), 0);
  ASSERT_GE(size, 2u);
  EXPECT_EQ(config[0] >> 3, 2);  // AAC LC
  mp4ff_free_decoder_config(config);
  EXPECT_EQ(std::to_string(mp4ff_get_sample_rate(f, 0)), Probe(path, "stream=sample_rate"));
  EXPECT_EQ(std::to_string(mp4ff_get_channel_count(f, 0)), Probe(path, "stream=channels"));
  const uint32_t bitrate = mp4ff_get_avg_bitrate(f, 0);
  if (GetParam().allIndexed) EXPECT_EQ(std::to_string(bitrate), Probe(path, "stream=bit_rate"));
  else EXPECT_NEAR(bitrate, std::stod(Probe(path, "stream=bit_rate")), 1000);

  const std::vector<Packet> packets = ProbePackets(path);
  ASSERT_GT(packets.size(), 8u);
  ASSERT_EQ(mp4ff_num_samples(f, 0), static_cast<int32_t>(packets.size()));
  // Backwards, so every read needs a seek.
  for (int32_t i = static_cast<int32_t>(packets.size()) - 1; i >= 0; --i) {
    unsigned char* sample = nullptr;
    unsigned int bytes = 0;
    ASSERT_EQ(mp4ff_read_sample(f, 0, i, &sample, &bytes), packets[i].size) << i;
    ASSERT_EQ(bytes, packets[i].size);
    EXPECT_EQ(std::memcmp(sample, source.bytes.data() + packets[i].pos, bytes), 0) << i;
    mp4ff_free_decoder_config(sample);
  }

  EXPECT_EQ(Meta(mp4ff_meta_get_title, f), "Title");
  EXPECT_EQ(Meta(mp4ff_meta_get_artist, f), "Артист");
  EXPECT_EQ(Meta(mp4ff_meta_get_album, f), "Album");
  EXPECT_EQ(Meta(mp4ff_meta_get_date, f), "1999");
  EXPECT_EQ(Meta(mp4ff_meta_get_genre, f), "Jazz");
  EXPECT_EQ(Meta(mp4ff_meta_get_track, f), "7");
  mp4ff_close(f);
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, Mp4ffLayout,
    ::testing::Values(FfmpegLayout{"at_end", "-ac 2"}, FfmpegLayout{"at_front", "-ac 2 -movflags +faststart"},
                      FfmpegLayout{"fragmented", "-ac 2 -movflags frag_keyframe+empty_moov -frag_duration 200000"},
                      FfmpegLayout{"fragmented_base_moof",
                                   "-ac 2 -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 300000"},
                      FfmpegLayout{"dash", "-ac 2 -movflags +dash -frag_duration 250000", false},
                      FfmpegLayout{"mono_8k", "-ac 1 -ar 8000"}, FfmpegLayout{"mono_22k", "-ac 1 -ar 22050"},
                      FfmpegLayout{"six_48k", "-af aformat=channel_layouts=5.1 -ar 48000"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sample I of a make_mp4.py file: Sizes[I % count] bytes, byte J (I * 7 + J) % 251.
std::vector<uint8_t> LaidSample(int I, const std::vector<uint32_t>& Sizes) {
  std::vector<uint8_t> bytes(Sizes[I % Sizes.size()]);
  for (size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<uint8_t>((I * 7 + j) % 251);
  return bytes;
}

std::string Lay(const std::string& name, const std::string& args) {
  const std::string path = FreshTestDir() + "/" + name;
  EXPECT_TRUE(Sh("python3 " + Q(MAKE_MP4) + " " + Q(path) + " " + args)) << args;
  return path;
}

// Layouts ffmpeg does not write, 20 samples each: other size and offset tables, 64-bit box
// sizes, fragments, counts the tables do not back, a file cut short.
struct HandLayout {
  const char* name;
  const char* args;
  std::vector<uint32_t> sizes;  // as make_mp4.py lays them out for these arguments
  uint32_t bitrate;             // what the reader before this one gave
  bool probe = true;            // ffprobe reads the layout: its packets must agree
  size_t cut = 0;               // bytes cut off the end (the samples there cannot be read)
};

const std::vector<uint32_t> kSizes = {300, 17, 411, 1};

class Mp4ffHandLayout : public ::testing::TestWithParam<HandLayout> {};

TEST_P(Mp4ffHandLayout, SamplesWhereTheTablesPutThem) {
  const HandLayout& layout = GetParam();
  const std::string path = Lay("laid.m4a", layout.args);
  MemorySource source;
  source.bytes = ReadFileBytes(path);
  mp4ff_t* f = mp4ff_open_read(&source.callbacks);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(mp4ff_total_tracks(f), 1);
  ASSERT_EQ(mp4ff_num_samples(f, 0), 20);
  EXPECT_EQ(mp4ff_get_avg_bitrate(f, 0), layout.bitrate);
  EXPECT_EQ(mp4ff_get_sample_rate(f, 0), 44100u);
  if (layout.probe) {
    const std::vector<Packet> packets = ProbePackets(path);
    ASSERT_EQ(packets.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(packets[i].size, LaidSample(i, layout.sizes).size()) << i;
  }
  size_t after = 0;  // bytes of the samples after sample i (the last ones are the ones cut)
  for (int i = 19; i >= 0; --i) {
    const std::vector<uint8_t> expected = LaidSample(i, layout.sizes);
    unsigned char* sample = nullptr;
    unsigned int bytes = 0;
    const int32_t got = mp4ff_read_sample(f, 0, i, &sample, &bytes);
    if (after < layout.cut) {
      EXPECT_EQ(got, 0) << i;
      EXPECT_EQ(sample, nullptr);
    } else {
      ASSERT_EQ(got, static_cast<int32_t>(expected.size())) << i;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sample)) << i;
    }
    mp4ff_free_decoder_config(sample);
    after += expected.size();
  }
  mp4ff_close(f);
}

INSTANTIATE_TEST_SUITE_P(
    Hand, Mp4ffHandLayout,
    ::testing::Values(
        HandLayout{"plain", "", kSizes, 62790},
        HandLayout{"co64", "--co64", kSizes, 62790},
        HandLayout{"large_sizes", "--large moov,trak,stbl,stsz,stco,mdat", kSizes, 62790},
        // ffmpeg refuses 64-bit sizes on some boxes (the sample entry's children among them).
        HandLayout{"large_sizes_everywhere", "--large all --moov-first", kSizes, 62790, false},
        HandLayout{"mdat_to_the_end", "--moov-first --mdat-to-end", kSizes, 62790},
        HandLayout{"constant_size", "--size-table constant", {300}, 103359},
        HandLayout{"stz2_16", "--size-table stz2-16", kSizes, 62790},
        HandLayout{"stz2_8", "--size-table stz2-8", {44, 17, 155, 1}, 18690},
        HandLayout{"stz2_4", "--size-table stz2-4", {12, 1, 11, 1}, 2153},
        HandLayout{"one_chunk", "--per-chunk 1000", kSizes, 62790},
        HandLayout{"chunk_per_sample", "--per-chunk 1", kSizes, 62790},
        HandLayout{"fragments", "--fragments 6", kSizes, 62791},
        HandLayout{"fragments_base_moof", "--fragments 7 --base-is-moof", kSizes, 62791},
        HandLayout{"fragments_tfhd_size", "--fragments 6 --size-table constant --fragment-sizes tfhd", {300}, 103359},
        HandLayout{"fragments_trex_size", "--fragments 8 --size-table constant --fragment-sizes trex --base-is-moof",
                   {300}, 103359},
        // Counts far beyond the tables and the file: the chunks hold 20 samples.
        HandLayout{"constant_size_claims_2g", "--size-table constant --claim 2147483647", {300}, 103359, false},
        HandLayout{"size_table_claims_1m", "--claim 1000000", kSizes, 62790, false},
        HandLayout{"samples_cut_short", "--moov-first --cut 500", kSizes, 62790, false, 500},
        HandLayout{"fragment_samples_cut_short", "--fragments 6 --cut 30", kSizes, 62791, false, 30},
        // Without a bitrate in esds (the samples' bytes over the duration anyway); without a
        // duration (esds' figure, or nothing).
        HandLayout{"no_esds_bitrate", "--bitrate 0", kSizes, 62790},
        HandLayout{"no_duration", "--duration 0", kSizes, 128000},
        HandLayout{"no_duration_nor_bitrate", "--duration 0 --bitrate 0", kSizes, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A fragment cut off inside its moof box: its samples cannot be known, and one sample that
// cannot be read stands for them, so that a reader ends in an error, not cleanly.
TEST(Mp4ff, FragmentCutOffEndsInAnUnreadableSample) {
  // Fragments of 6, 6, 6 and 2 samples; the last one's mdat holds 411 + 1 bytes.
  for (const int cut : {8 + 412 + 10, 8 + 412 + 3}) {
    MemorySource source;
    source.bytes = ReadFileBytes(Lay("cut.m4a", "--fragments 6 --cut " + std::to_string(cut)));
    mp4ff_t* f = mp4ff_open_read(&source.callbacks);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(mp4ff_num_samples(f, 0), 19) << cut;
    for (int i = 0; i < 19; ++i) {
      unsigned char* sample = nullptr;
      unsigned int bytes = 0;
      EXPECT_EQ(mp4ff_read_sample(f, 0, i, &sample, &bytes) > 0, i < 18) << i;
      mp4ff_free_decoder_config(sample);
    }
    mp4ff_close(f);
  }
}

// The decoder configuration's figures: rate (SBR's when signalled) and channels.
struct ConfigCase {
  const char* name;
  const char* args;
  int32_t result;  // of mp4ff_get_decoder_config
  uint32_t rate;
  uint32_t channels;
};

class Mp4ffConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(Mp4ffConfig, RateAndChannels) {
  const ConfigCase& c = GetParam();
  MemorySource source;
  source.bytes = ReadFileBytes(Lay("config.m4a", c.args));
  mp4ff_t* f = mp4ff_open_read(&source.callbacks);
  ASSERT_NE(f, nullptr);
  unsigned char* config = nullptr;
  unsigned int size = 0;
  EXPECT_EQ(mp4ff_get_decoder_config(f, 0, &config, &size), c.result);
  mp4ff_free_decoder_config(config);
  EXPECT_EQ(mp4ff_get_sample_rate(f, 0), c.rate);
  EXPECT_EQ(mp4ff_get_channel_count(f, 0), c.channels);
  mp4ff_close(f);
}

INSTANTIATE_TEST_SUITE_P(
    Hand, Mp4ffConfig,
    ::testing::Values(ConfigCase{"lc", "--asc 1210", 0, 44100, 2},
                      ConfigCase{"program_config_element", "--asc 1200", 0, 44100, 0},
                      ConfigCase{"config_13", "--asc 1268", 0, 44100, 24},
                      ConfigCase{"explicit_sbr", "--asc 2b920800", 0, 44100, 2},
                      ConfigCase{"sync_extension_sbr", "--asc 131056e598", 0, 48000, 2},
                      ConfigCase{"lc_22k", "--asc 1390", 0, 22050, 2},
                      ConfigCase{"mpeg2_aac_lc", "--object-type 0x67", 0, 44100, 2},
                      // Not AAC, or no configuration: the entry's own figures.
                      ConfigCase{"layer3", "--object-type 0x6b", -1, 44100, 2},
                      ConfigCase{"no_configuration", "--asc ''", -1, 44100, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Item list texts: UTF-8, UTF-16, numbers, gnre's numbers, the last of two items winning.
struct TagCase {
  const char* name;
  const char* args;
  std::vector<std::string> expected;  // title, artist, album, date, genre, track
};

class Mp4ffTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(Mp4ffTags, Items) {
  MemorySource source;
  source.bytes = ReadFileBytes(Lay("tags.m4a", GetParam().args));
  mp4ff_t* f = mp4ff_open_read(&source.callbacks);
  ASSERT_NE(f, nullptr);
  const std::vector<std::string> got = {Meta(mp4ff_meta_get_title, f), Meta(mp4ff_meta_get_artist, f),
                                        Meta(mp4ff_meta_get_album, f), Meta(mp4ff_meta_get_date, f),
                                        Meta(mp4ff_meta_get_genre, f), Meta(mp4ff_meta_get_track, f)};
  EXPECT_EQ(got, GetParam().expected);
  mp4ff_close(f);
}

INSTANTIATE_TEST_SUITE_P(
    Hand, Mp4ffTags,
    ::testing::Values(
        TagCase{"types",
                "--item '@nam=1:Заголовок' --item '@ART=2:Артист ☃ 𝄞' --item @alb=0:Alb --item @day=21:hex07cf "
                "--item gnre=0:hex0009 --item trkn=0:hex000000050009",
                {"Заголовок", "Артист ☃ 𝄞", "Alb", "1999", "Jazz", "5"}},
        TagCase{"quicktime_meta", "--qt-meta --item @gen=1:Folk --item trkn=0:hex00000000 --item @day=22:hex000007cf "
                                  "--item gnre=0:hex00c0",
                {"<none>", "<none>", "<none>", "1999", "Folk", "0"}},
        TagCase{"damaged", "--item gnre=0:hex0001 --item @gen=1:Later --item @nam=2:hexd800 --item trkn=0:hex0000 "
                           "--item @ART=1:a --item @ART=1:b --item @alb=1:",
                {"\xEF\xBF\xBD", "b", "<none>", "<none>", "Later", "<none>"}}),
    [](const auto& info) { return std::string(info.param.name); });

// gnre's numbers name the genres ffmpeg names (ID3v1 and Winamp's additions, plus one).
TEST(Mp4ff, GenreNumbersAsFfprobeNamesThem) {
  for (const int number : {1, 9, 42, 80, 126, 148, 191, 192}) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", number);
    const std::string path = Lay("genre.m4a", std::string("--item gnre=0:hex") + hex);
    MemorySource source;
    source.bytes = ReadFileBytes(path);
    mp4ff_t* f = mp4ff_open_read(&source.callbacks);
    ASSERT_NE(f, nullptr);
    const std::string probed =
        ShText("ffprobe -v error -show_entries format_tags=genre -of default=nw=1:nk=1 " + Q(path) + " | tr -d '\\n'");
    EXPECT_EQ(Meta(mp4ff_meta_get_genre, f), probed.empty() ? "<none>" : probed) << number;
    mp4ff_close(f);
  }
}

// Few calls through the callbacks: the header in a piece or two, then one read per sample
// and no seek while the samples follow each other.
TEST(Mp4ff, ReadsInFewCalls) {
  const std::string path = Make("calls.m4a", "-c:a aac");
  MemorySource source;
  source.bytes = ReadFileBytes(path);
  mp4ff_t* f = mp4ff_open_read(&source.callbacks);
  ASSERT_NE(f, nullptr);
  EXPECT_LE(source.reads, 6);
  const int32_t samples = mp4ff_num_samples(f, 0);
  source.reads = 0;
  source.seeks = 0;
  for (int32_t i = 0; i < samples; ++i) {
    unsigned char* sample = nullptr;
    unsigned int bytes = 0;
    ASSERT_GT(mp4ff_read_sample(f, 0, i, &sample, &bytes), 0);
    mp4ff_free_decoder_config(sample);
  }
  EXPECT_EQ(source.reads, samples);
  EXPECT_LE(source.seeks, 1);
  mp4ff_close(f);
}

// The library links no FFmpeg library: loading it maps nothing beyond the C++ runtime.
TEST(Mp4ff, LinksNoFfmpeg) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&mp4ff_open_read), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  const std::string needed = ShText("readelf -d " + Q(info.dli_fname) + " | grep NEEDED");
  EXPECT_NE(needed.find("libc.so"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libav"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libsw"), std::string::npos) << needed;
}

TEST(Mp4ff, OutOfRangeRequestsAndMissingItems) {
  const std::string path = Make("plain.mp4", "-c:a aac");
  MemorySource source;
  source.bytes = ReadFileBytes(path);
  mp4ff_t* f = mp4ff_open_read(&source.callbacks);
  ASSERT_NE(f, nullptr);
  const int32_t samples = mp4ff_num_samples(f, 0);
  unsigned char* buffer = reinterpret_cast<unsigned char*>(&source);  // must be cleared
  unsigned int bytes = 99;
  for (const auto& [track, sample] : {std::pair{0, samples}, std::pair{0, -1}, std::pair{1, 0}, std::pair{-1, 0}}) {
    EXPECT_EQ(mp4ff_read_sample(f, track, sample, &buffer, &bytes), 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(bytes, 0u);
  }
  unsigned char* config = reinterpret_cast<unsigned char*>(&source);
  unsigned int size = 5;
  EXPECT_EQ(mp4ff_get_decoder_config(f, 3, &config, &size), -1);
  EXPECT_EQ(config, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(mp4ff_get_sample_rate(f, 3), 0u);
  EXPECT_EQ(mp4ff_num_samples(f, 3), 0);
  EXPECT_EQ(Meta(mp4ff_meta_get_title, f), "<none>");
  EXPECT_EQ(Meta(mp4ff_meta_get_track, f), "<none>");
  mp4ff_close(f);
  // A null handle answers like an empty file.
  EXPECT_EQ(mp4ff_total_tracks(nullptr), 0);
  mp4ff_close(nullptr);
}

TEST(Mp4ff, RefusesWhatItCannotRead) {
  const std::string dir = FreshTestDir();
  ASSERT_TRUE(Sh("sox -n -r 8000 -c 1 " + Q(dir + "/a.wav") + " trim 0 0.1"));
  ASSERT_TRUE(Sh("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.2 -c:a aac -f adts " + Q(dir + "/a.aac")));
  for (const std::string name : {"a.wav", "a.aac"}) {
    MemorySource source;
    source.bytes = ReadFileBytes(dir + "/" + name);
    EXPECT_EQ(mp4ff_open_read(&source.callbacks), nullptr) << name;
  }
  // A movie box cut short leaves tables out.
  MemorySource cut;
  cut.bytes = ReadFileBytes(Lay("cut.m4a", "--cut 30"));
  EXPECT_EQ(mp4ff_open_read(&cut.callbacks), nullptr);
  MemorySource empty;
  EXPECT_EQ(mp4ff_open_read(&empty.callbacks), nullptr);
  EXPECT_EQ(mp4ff_open_read(nullptr), nullptr);

  // The index behind the audio cannot be reached without seeking.
  const std::string path = Make("end.m4a", "-c:a aac");
  MemorySource noSeek;
  noSeek.bytes = ReadFileBytes(path);
  noSeek.failSeeks = true;
  mp4ff_t* f = mp4ff_open_read(&noSeek.callbacks);
  if (f != nullptr) {
    unsigned char* sample = nullptr;
    unsigned int bytes = 0;
    mp4ff_read_sample(f, 0, 3, &sample, &bytes);
    mp4ff_free_decoder_config(sample);
    mp4ff_close(f);
  }
  // A read callback that claims more than it was asked for is not believed.
  MemorySource liar;
  liar.bytes = noSeek.bytes;
  liar.overstate = true;
  f = mp4ff_open_read(&liar.callbacks);
  if (f != nullptr) mp4ff_close(f);
}

}  // namespace
}  // namespace zelvo::testing
