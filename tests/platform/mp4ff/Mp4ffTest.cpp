// libmp4ff.so through its C entry points, over callbacks on bytes in memory: tracks, AAC
// decoder configurations, sample tables and sample bytes against ffprobe's view of the same
// file, metadata, and streams it must refuse without reading outside its callbacks.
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
  mp4ff_callback_t callbacks{&Read, &Write, &Seek, &Truncate, this};

  static uint32_t Read(void* user, void* buffer, uint32_t length) {
    auto* self = static_cast<MemorySource*>(user);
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

class Mp4ffLayout : public ::testing::TestWithParam<const char*> {};

TEST_P(Mp4ffLayout, TracksSamplesAndMetadata) {
  const std::string path =
      Make("in.m4a", std::string("-ac 2 -c:a aac -metadata title=Title -metadata artist='Артист' -metadata "
                                 "album=Album -metadata date=1999 -metadata genre=Jazz -metadata track=7/9 ") +
                         GetParam());
  MemorySource source;
  source.bytes = ReadFileBytes(path);
  mp4ff_t* f = mp4ff_open_read(&source.callbacks);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(mp4ff_total_tracks(f), 1);
  unsigned char* config = nullptr;
  unsigned int size = 0;
  ASSERT_EQ(mp4ff_get_decoder_config(f, 0, &config, &size), 0);
  ASSERT_GE(size, 2u);
  EXPECT_EQ(config[0], 0x12);  // AAC LC, 44100 Hz, two channels
  EXPECT_EQ(config[1], 0x10);
  mp4ff_free_decoder_config(config);
  EXPECT_EQ(mp4ff_get_sample_rate(f, 0), 44100u);
  EXPECT_EQ(mp4ff_get_channel_count(f, 0), 2u);
  EXPECT_EQ(std::to_string(mp4ff_get_avg_bitrate(f, 0)),
            ShText("ffprobe -v error -show_entries stream=bit_rate -of default=nw=1:nk=1 " + Q(path) + " | tr -d '\\n'"));

  const std::vector<Packet> packets = ProbePackets(path);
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

INSTANTIATE_TEST_SUITE_P(Index, Mp4ffLayout, ::testing::Values("", "-movflags +faststart"),
                         [](const auto& info) { return std::string(info.index == 0 ? "at_end" : "at_front"); });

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
