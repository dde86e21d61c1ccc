// The probe against files made by the referee tools (sox, lame, flac, oggenc) and tags
// written by TagLib itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "AudioProbe.h"
#include "Subprocess.h"

namespace fs = std::filesystem;
using zelvo::EProbeError;
using zelvo::TAudioProbe;

namespace {

// Fails the calling test with the command text when the shell helper reports failure. ASSERT
// inside a void helper returns only from this helper, so the caller goes on after a failed
// command.
void Shell(const std::string& cmd) {
  ASSERT_TRUE(zelvo::testing::Sh(cmd)) << cmd;
}

class ProbeTest : public ::testing::Test {
 protected:
  // Builds every fixture once for the suite. A 61 s mono tone is encoded to MPEG three ways: no
  // tag, a TPE2-only tag from lame, and a two-artist TPE1 tag written by TagLib. A 2.5 s stereo
  // tone is made as WAV, FLAC and Ogg Vorbis, each with its own artist and title.
  static void SetUpTestSuite() {
    // One folder per process: CTest runs the cases as separate processes, side by side.
    dir_ = fs::path(ZELVO_TEST_TMP) / ("probe-" + std::to_string(::getpid()));
    // Removes leftovers from an earlier run that had the same pid before creating the folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // 61 s of a quiet tone, CBR 64 kbit/s; lame writes no tag unless asked.
    Shell("sox -n -r 22050 -c 1 -b 16 " + P("tone.wav") + " synth 61 sine 440 vol 0.3");
    Shell("lame --quiet -b 64 --cbr " + P("tone.wav") + " " + P("plain.mp3"));
    Shell("lame --quiet -b 64 --cbr --id3v2-only --tt Title --tv TPE2=Band " + P("tone.wav") + " " +
          P("band.mp3"));
    // artists.mp3 starts as a byte copy of the untagged file, so its audio, length and bitrate
    // match plain.mp3; only the tag differs.
    fs::copy_file(dir_ / "plain.mp3", dir_ / "artists.mp3");
    {
      // The scope closes the TagLib file before any test opens artists.mp3.
      TagLib::MPEG::File f(P("artists.mp3").c_str());
      auto* tag = f.ID3v2Tag(true);
      auto* tpe1 = new TagLib::ID3v2::TextIdentificationFrame("TPE1", TagLib::String::UTF8);
      // One TPE1 frame holds two values, the first non-ASCII, so the probe has to split a
      // multi-valued frame and keep UTF-8 intact.
      tpe1->setText(TagLib::StringList(TagLib::String("Анна", TagLib::String::UTF8)).append("Boris"));
      tag->addFrame(tpe1);
      tag->setTitle("Song");
      // Saves only an ID3v2.4 tag and strips every other tag kind from the file.
      ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
    }
    Shell("sox -n -r 44100 -c 2 -b 16 " + P("short.wav") + " synth 2.5 sine 440");
    Shell("flac --silent -f -T ARTIST=Flac-Artist -T TITLE=Flac-Title -o " + P("short.flac") + " " +
          P("short.wav"));
    Shell("oggenc --quiet -a Ogg-Artist -t Ogg-Title -o " + P("short.ogg") + " " + P("short.wav"));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Full path of a fixture in this process's folder; dir_ is set only by SetUpTestSuite, so this
  // works only after it has run.
  static std::string P(const std::string& name) { return (dir_ / name).string(); }

  // SetFileName has to come before SetActive(true), which does the reading. Each call returns a
  // fresh probe, so cases share no state.
  static TAudioProbe Probe(const std::string& name) {
    TAudioProbe probe;
    probe.SetFileName(P(name));
    probe.SetActive(true);
    return probe;
  }

  // An inline static member, so the suite-wide folder needs no definition outside the class.
  static inline fs::path dir_;
};

// Per file, the expected lead artist list, band and title; values are empty where the tag lacks
// the frame or the file has no tag.
TEST_F(ProbeTest, MpegTextsComeFromId3v2Only) {
  struct Case {
    const char* file;
    std::vector<std::string> lead;
    const char* band;
    const char* title;
  };
  const Case cases[] = {
      {"artists.mp3", {"Анна", "Boris"}, "", "Song"},
      {"band.mp3", {}, "Band", "Title"},
      {"plain.mp3", {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto probe = Probe(c.file);
    EXPECT_TRUE(probe.Active());
    EXPECT_EQ(probe.Texts().LeadArtist, c.lead);
    EXPECT_EQ(probe.Texts().Band, c.band);
    EXPECT_EQ(probe.Texts().Title, c.title);
  }
}

TEST_F(ProbeTest, MpegFileInfoIsLengthBitrateAndSize) {
  for (const char* name : {"plain.mp3", "artists.mp3"}) {
    SCOPED_TRACE(name);
    const auto probe = Probe(name);
    EXPECT_EQ(probe.FileInfo().LengthInSec, 61u);
    EXPECT_EQ(probe.FileInfo().Bitrate, 64u);
    // FileSize must equal the size on disk whether or not the file carries a tag.
    EXPECT_EQ(probe.FileInfo().FileSize, static_cast<int64_t>(fs::file_size(P(name))));
  }
}

// A file with no MPEG frame gives zero length, bitrate and FileSize rather than an error; FileSize
// stays zero even though the file is not empty.
TEST_F(ProbeTest, NoMpegFrameReportsZerosButKeepsTheTag) {
  {
    std::ofstream(P("notes")) << "just some words, no audio here\n";
  }
  auto probe = Probe("notes");
  EXPECT_EQ(probe.FileInfo().LengthInSec, 0u);
  EXPECT_EQ(probe.FileInfo().Bitrate, 0u);
  EXPECT_EQ(probe.FileInfo().FileSize, 0);

  // An ID3v2 tag followed by no audio: the texts are there, the numbers are not.
  fs::copy_file(P("band.mp3"), P("tagonly.mp3"));
  {
    TagLib::MPEG::File f(P("tagonly.mp3").c_str());
    // Offset of the first audio frame, which is where the ID3v2 tag ends; truncating there leaves
    // a tag with no audio.
    const auto audioStart = f.firstFrameOffset();
    ASSERT_GT(audioStart, 0);
    fs::resize_file(P("tagonly.mp3"), static_cast<uintmax_t>(audioStart));
  }
  probe = Probe("tagonly.mp3");
  EXPECT_EQ(probe.Texts().Band, "Band");
  EXPECT_EQ(probe.FileInfo().LengthInSec, 0u);
  EXPECT_EQ(probe.FileInfo().FileSize, 0);
}

// WAV carries no tag here, so its artist list and title must be empty; FLAC and Ogg each carry one
// artist.
TEST_F(ProbeTest, OtherFormatsReportTheirOwnLengthAndTags) {
  struct Case {
    const char* file;
    uint32_t seconds;
    const char* artist;
    const char* title;
  };
  const Case cases[] = {
      {"short.wav", 2, nullptr, ""},
      {"short.flac", 2, "Flac-Artist", "Flac-Title"},
      {"short.ogg", 2, "Ogg-Artist", "Ogg-Title"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto probe = Probe(c.file);
    EXPECT_EQ(probe.FileInfo().LengthInSec, c.seconds);
    EXPECT_GT(probe.FileInfo().Bitrate, 0u);
    EXPECT_EQ(probe.FileInfo().FileSize, static_cast<int64_t>(fs::file_size(P(c.file))));
    if (c.artist == nullptr)
      EXPECT_TRUE(probe.Texts().LeadArtist.empty());
    else
      EXPECT_EQ(probe.Texts().LeadArtist, std::vector<std::string>{c.artist});
    EXPECT_EQ(probe.Texts().Title, c.title);
  }
  // PCM bitrate is 44100 Hz × 2 channels × 16 bits = 1,411,200 bit/s, reported as 1411.
  EXPECT_EQ(Probe("short.wav").FileInfo().Bitrate, 1411u);
}

// Each way of failing to open raises EProbeError whose message starts with the quoted path and
// contains the reason, and the probe stays inactive afterwards.
TEST_F(ProbeTest, UnopenableFilesRaiseAndLeaveTheProbeInactive) {
  fs::create_directories(P("folder"));
  ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
  // An exclusive flock held by this test makes the file look busy to the probe.
  const int locked = ::open(P("plain.mp3").c_str(), O_RDWR);
  ASSERT_GE(locked, 0);
  ASSERT_EQ(::flock(locked, LOCK_EX), 0);

  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"missing.mp3", "No such file or directory"},
      {"folder", "Is a directory"},
      {"pipe", "Not a regular file."},
      {"plain.mp3", "in use by another program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TAudioProbe probe;
    probe.SetFileName(P(c.file));
    try {
      probe.SetActive(true);
      ADD_FAILURE() << "no error";
    } catch (const EProbeError& e) {
      const std::string msg = e.what();
      // rfind(prefix, 0) returns 0 only when the message begins with that prefix.
      EXPECT_EQ(msg.rfind("Cannot open file \"" + P(c.file) + "\". ", 0), 0u) << msg;
      EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
    }
    EXPECT_FALSE(probe.Active());
  }
  ::close(locked);
  EXPECT_NO_THROW(Probe("plain.mp3"));  // a reader lock does not stand in the way
}

// Compares the entries in /proc/self/fd (a Linux facility) before and after probing, so any
// descriptor a probe leaves open shows up as a difference.
TEST_F(ProbeTest, HoldsNoFileOpenAfterReading) {
  auto openCount = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openCount();
  for (const char* name : {"artists.mp3", "short.flac", "short.wav"}) Probe(name);
  EXPECT_EQ(openCount(), before);
  // Nothing of ours keeps a lock either: a writer can take the file at once.
  const int fd = ::open(P("artists.mp3").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes flock fail at once instead of waiting if any lock were still held.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

}  // namespace
