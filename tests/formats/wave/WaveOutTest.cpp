// TWaveOut through the real pipeline; sox and ffprobe judge what it writes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "Au_Wave.h"
#include "InfoTags.h"
#include "WaveTestSupport.h"

using namespace zelvo;
using namespace zelvo::wavetest;
using namespace std::chrono_literals;

namespace {

// "codec,rate,channels,bits,frames" as ffprobe sees the file.
std::string Probe(const std::string& path) {
  // Asks ffprobe for one CSV line per stream with codec, rate, channels, sample width and length
  // in frames, e.g. "pcm_s16le,44100,2,16,44100" for one second of 16-bit stereo.
  std::string s = ShText("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,"
                         "bits_per_sample,duration_ts -of csv=p=0 " + Q(path));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  // The trailing newline ffprobe prints has been stripped so the result compares exactly with
  // literal strings.
  return s;
}

// Counts sample frames as sox reports them; a non-zero sox exit fails the current test through
// EXPECT and returns -1, so the caller's comparison fails too instead of parsing sox's output.
int64_t SoxSamples(const std::string& path) {
  int status = 1;
  const std::string s = ShText("sox --i -s " + Q(path), &status);
  EXPECT_EQ(status, 0) << "sox --i refused " << path;
  return status == 0 ? std::stoll(s) : -1;
}

// Copies the bytes from offset from to the end, used to compare a file's sound with the input
// after skipping its 44- or 68-byte header.
Bytes Tail(const Bytes& b, size_t from) { return Bytes(b.begin() + static_cast<long>(from), b.end()); }

// The sizes in a plain header agree with the file's length.
void ExpectConsistentPcm(const Bytes& f, size_t header) {
  // ASSERT here leaves only this helper, and it stops the reads below from running past the end of
  // a file shorter than its header.
  ASSERT_GE(f.size(), header);
  // The RIFF size at offset 4 counts everything after its own eight bytes, so a 176444-byte file
  // must hold 176436.
  EXPECT_EQ(U32At(f, 4), f.size() - 8);
  // The data chunk's size is the header's last field, at 40 for a 44-byte header and at 64 for a
  // 68-byte one, and it must equal every byte after the header.
  EXPECT_EQ(U32At(f, header - 4), f.size() - header);
}

// By the probe expectation the pattern input is 16-bit stereo at 44100 Hz, so 176400 bytes are
// 176400 / 4 = 44100 frames, and with the 44-byte header the file is 176444 bytes.
TEST(WaveOutWrite, OneSecondOfKnownSizeGivesTheExactFileTwice) {
  const std::string dir = FreshTestDir();
  PatternInput in(176400, true);
  TWaveOut out;
  out.SetInput(&in);
  // The same TWaveOut and input run twice with only the file name changed, so the second run must
  // start from a clean state and give an identical file.
  for (const char* name : {"a.wav", "b.wav"}) {  // the components are reused
    out.SetFileName(dir + "/" + name);
    const RunResult r = RunToEnd(out);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.threadExceptionCount, 0);
    const Bytes f = ReadFileBytes(dir + "/" + name);
    ASSERT_EQ(f.size(), 176444u);
    EXPECT_EQ(U32At(f, 4), 176436u);
    EXPECT_EQ(U32At(f, 40), 176400u);
    EXPECT_TRUE(Tail(f, 44) == in.Expected());
    EXPECT_EQ(SoxSamples(dir + "/" + name), 44100);
    EXPECT_EQ(Probe(dir + "/" + name), "pcm_s16le,44100,2,16,44100");
  }
}

// One conversion case: a shell command that makes the source file, the header style requested, and
// the header the output must then carry.
struct FormatCase {
  const char* name;
  const char* make;
  // Passed to SetCreateNonMsHeaders; the six-channel plain-settings case still expects 68 bytes,
  // so this flag alone does not decide the header.
  bool nonMsHeaders;
  size_t header;       // 44 or 68
  // Format tag read at offset 20: 1 for plain PCM, 0xFFFE for the extensible form.
  uint16_t tag;
  // Channel mask at offset 40 of an extensible header; 3 sets the two front speakers and 0x3F the
  // six of a 5.1 layout.
  uint32_t mask;       // extensible only
  const char* probe;   // codec,rate,channels,bits (frames appended by the test)
};

// Lets googletest show a case by its name in test names and failure output instead of as raw
// bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Each command holds the placeholder $OUT, which is replaced by the quoted source path before it
// runs; the float source is expected to come out as 32-bit integer PCM with the plain tag.
const FormatCase kFormats[] = {
    {"u8_mono", "sox -n -r 8000 -c 1 -b 8 -e unsigned $OUT synth 0.5 sine 440", true, 44, 1, 0,
     "pcm_u8,8000,1,8"},
    {"s16_stereo", "sox -n -r 44100 -c 2 -b 16 $OUT synth 0.5 sine 440 sine 660", true, 44, 1, 0,
     "pcm_s16le,44100,2,16"},
    {"s24_stereo_plain_header", "sox -n -r 48000 -c 2 -b 24 $OUT synth 0.5 sine 440 sine 660", true,
     44, 1, 0, "pcm_s24le,48000,2,24"},
    {"s24_stereo_extensible", "sox -n -r 48000 -c 2 -b 24 $OUT synth 0.5 sine 440 sine 660", false,
     68, 0xFFFE, 3, "pcm_s24le,48000,2,24"},
    {"s16_six_channels_extensible",
     "ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.5:sample_rate=44100 -ac 6 -c:a pcm_s16le $OUT",
     false, 68, 0xFFFE, 0x3F, "pcm_s16le,44100,6,16"},
    // The run's settings (plain headers) still give six channels their speakers.
    {"s16_six_channels_plain_settings_extensible",
     "ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.5:sample_rate=44100 -ac 6 -c:a pcm_s16le $OUT",
     true, 68, 0xFFFE, 0x3F, "pcm_s16le,44100,6,16"},
    {"float_source_becomes_s32",
     "sox -n -r 44100 -c 2 -b 32 -e floating-point $OUT synth 0.5 sine 440 sine 660", true, 44, 1, 0,
     "pcm_s32le,44100,2,32"},
};

class WaveOutFormats : public ::testing::TestWithParam<FormatCase> {};

// The expected sound is what TWaveIn itself yields, so the test checks that TWaveOut writes its
// input unchanged, and the frame count derived from it must match both sox and ffprobe.
TEST_P(WaveOutFormats, ConvertedFilesCarryTheSourceSamplesAndRefereesAgree) {
  const FormatCase& c = GetParam();
  const std::string dir = FreshTestDir();
  const std::string src = dir + "/src.wav", dst = dir + "/dst.wav";
  std::string make = c.make;
  // Only the first $OUT is replaced; each command holds exactly one.
  make.replace(make.find("$OUT"), 4, Q(src));
  ASSERT_TRUE(Sh(make));
  TWaveIn in;
  in.SetFileName(src);
  // Reads the source fully once to capture the expected bytes; the same TWaveIn then feeds the
  // run, so it must deliver its sound again from the start.
  const Bytes pcm = ReadAll(in);
  // Bytes per frame, e.g. 2 channels × 24 bits / 8 = 6.
  const uint32_t frame = in.Channels() * in.BitsPerSample() / 8;
  TWaveOut out;
  out.SetCreateNonMsHeaders(c.nonMsHeaders);
  out.SetInput(&in);
  out.SetFileName(dst);
  const RunResult r = RunToEnd(out);
  EXPECT_EQ(r.message, "");
  const Bytes f = ReadFileBytes(dst);
  ExpectConsistentPcm(f, c.header);
  EXPECT_EQ(U16At(f, 20), c.tag);
  // In a 68-byte header the fmt body is 40 bytes (its size at 16), valid bits sit at 38 and the
  // channel mask at 40.
  if (c.header == 68) {
    EXPECT_EQ(U32At(f, 16), 40u);
    EXPECT_EQ(U32At(f, 40), c.mask);
    EXPECT_EQ(U16At(f, 38), in.BitsPerSample());
  }
  EXPECT_TRUE(Tail(f, c.header) == pcm);
  EXPECT_EQ(SoxSamples(dst), static_cast<int64_t>(pcm.size() / frame));
  EXPECT_EQ(Probe(dst), std::string(c.probe) + "," + std::to_string(pcm.size() / frame));
  // The header actually written is reported back through WavType after the run.
  EXPECT_EQ(out.WavType(), c.header == 68 ? TWavType::wtExtPCM : TWavType::wtPCM);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WaveOutFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// With the size unknown up front, the header's sizes are filled in after the data: 100000 bytes
// give 25000 frames of 4 bytes and a 100044-byte file.
TEST(WaveOutWrite, UnknownInputSizeIsPatchedFromTheFileLength) {
  const std::string path = FreshTestDir() + "/u.wav";
  PatternInput in(100000, false);
  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(path);
  EXPECT_EQ(RunToEnd(out).message, "");
  const Bytes f = ReadFileBytes(path);
  ASSERT_EQ(f.size(), 100044u);
  ExpectConsistentPcm(f, 44);
  EXPECT_TRUE(Tail(f, 44) == in.Expected());
  EXPECT_EQ(SoxSamples(path), 25000);
  EXPECT_EQ(Probe(path), "pcm_s16le,44100,2,16,25000");
}

// A source whose announced size was not what it delivered: the file holds the delivered
// sound, no silence after it, and a header that says so.
TEST(WaveOutWrite, ASourceThatMisjudgedItsSizeGetsTheSizeItDelivered) {
  const std::string dir = FreshTestDir();
  // 6000 announces more than the 4000 bytes delivered and 2000 announces fewer; either way the
  // file must hold exactly 4000 bytes, i.e. 1000 frames.
  for (int64_t announced : {6000, 2000}) {
    SCOPED_TRACE(announced);
    const std::string path = dir + "/announced" + std::to_string(announced) + ".wav";
    PatternInput in(4000, true);
    // reportedSize changes only the size the input announces; its content stays 4000 bytes.
    in.reportedSize = announced;
    TWaveOut out;
    out.SetInput(&in);
    out.SetFileName(path);
    EXPECT_EQ(RunToEnd(out).message, "");
    const Bytes f = ReadFileBytes(path);
    ASSERT_EQ(f.size(), 4044u);
    ExpectConsistentPcm(f, 44);
    EXPECT_TRUE(Tail(f, 44) == in.Expected());
    EXPECT_EQ(SoxSamples(path), 1000);
  }
}

// A run stopped half-way leaves a file whose header describes exactly what was written.
TEST(WaveOutWrite, StoppedHalfWayTheHeaderMatchesWhatWasWritten) {
  const std::string dir = FreshTestDir();
  for (bool extensible : {false, true}) {
    SCOPED_TRACE(extensible ? "extensible" : "plain");
    const std::string path = dir + (extensible ? "/ext.wav" : "/plain.wav");
    // 4,000,000 bytes with a 100 µs pause per block make the run slow enough for the stop to land
    // mid-way; the 24-bit run is the one given the extensible header.
    PatternInput in(4'000'000, true, 2, extensible ? 24 : 16);
    in.onBlock = [](int64_t) { std::this_thread::sleep_for(100us); };
    TWaveOut out;
    out.SetCreateNonMsHeaders(!extensible);
    out.SetInput(&in);
    out.SetFileName(path);
    std::atomic<bool> done{false}, stopped{false};
    out.SetOnDone([&](TComponent*) { done = true; });
    // The first progress callback at 20 or more asks for the stop; the stopped flag keeps later
    // callbacks from calling Stop again.
    out.SetOnProgress([&](TComponent*) {
      if (!stopped && out.Progress() >= 20) {
        stopped = true;
        // Stopping from inside a progress callback is the case under test: the run must end with a
        // partial file whose header is correct.
        out.Stop(false);
      }
    });
    // Run does not wait for the work to end; the callbacks fire while PumpUntil below processes
    // events, for up to 60 s.
    out.Run();
    ASSERT_TRUE(PumpUntil([&] { return stopped.load() && !out.IsBusy(); }, 60s));
    // Keeps pumping 50 ms more with a predicate that never holds, so an OnDone delivered late
    // would still arrive before done is checked.
    PumpUntil([] { return false; }, 50ms);
    EXPECT_FALSE(done.load());  // a synchronous stop delivers no OnDone
    const size_t header = extensible ? 68 : 44;
    // Bytes per frame are 2 × 24 / 8 = 6 or 2 × 16 / 8 = 4, and the data must end on a whole
    // frame.
    const uint32_t frame = extensible ? 6 : 4;
    const Bytes f = ReadFileBytes(path);
    ASSERT_GT(f.size(), header);
    ASSERT_LT(f.size(), 4'000'000u + header);
    ExpectConsistentPcm(f, header);
    EXPECT_EQ((f.size() - header) % frame, 0u);
    const Bytes all = in.Expected();
    // The written sound must be a prefix of the full input, with nothing skipped or altered before
    // the stop.
    EXPECT_TRUE(std::equal(f.begin() + static_cast<long>(header), f.end(), all.begin()));
    EXPECT_EQ(SoxSamples(path), static_cast<int64_t>((f.size() - header) / frame));
  }
}

TEST(WaveOutWrite, AnUnrecognisedSourceGivesAnEmptyFileAndANormalEnd) {
  const std::string dir = FreshTestDir();
  // 100 bytes of 'x' form no wave file, so TWaveIn yields no sound.
  WriteFileBytes(dir + "/text.wav", Bytes(100, 'x'));
  TWaveIn in;
  in.SetFileName(dir + "/text.wav");
  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(dir + "/out.wav");
  const RunResult r = RunToEnd(out);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.threadExceptionCount, 0);
  const Bytes f = ReadFileBytes(dir + "/out.wav");
  // The run still ends without an error and writes a bare 44-byte header whose rate field holds
  // 8000 and whose data size is 0.
  ASSERT_EQ(f.size(), 44u);
  EXPECT_EQ(U32At(f, 24), 8000u);
  EXPECT_EQ(U32At(f, 40), 0u);
  EXPECT_EQ(SoxSamples(dir + "/out.wav"), 0);
}

// Refused values leave the previous setting in place: MSADPCM and ExtPCM are not taken as write
// types and block sizes 510 and 0 are ignored.
TEST(WaveOutSettings, OnlyTheDocumentedValuesAreTaken) {
  TWaveOut out;
  EXPECT_EQ(out.WavType(), TWavType::wtPCM);
  EXPECT_EQ(out.BlockSize(), 512);
  EXPECT_TRUE(out.CreateNonMsHeaders());
  out.SetWavType(TWavType::wtMSADPCM);
  EXPECT_EQ(out.WavType(), TWavType::wtPCM);
  out.SetWavType(TWavType::wtExtPCM);
  EXPECT_EQ(out.WavType(), TWavType::wtPCM);
  out.SetWavType(TWavType::wtDVIADPCM);
  EXPECT_EQ(out.WavType(), TWavType::wtDVIADPCM);
  out.SetBlockSize(510);
  EXPECT_EQ(out.BlockSize(), 512);
  out.SetBlockSize(0);
  EXPECT_EQ(out.BlockSize(), 512);
  out.SetBlockSize(1024);
  EXPECT_EQ(out.BlockSize(), 1024);
  out.SetFileMode(TFileOutputMode::foAppend);
  EXPECT_EQ(out.FileMode(), TFileOutputMode::foAppend);
}

// One failing run: how it is set up and the exact message the run must end with.
struct FailureCase {
  const char* name;
  std::function<void(TWaveOut&, PatternInput&, FailingStream&)> setup;
  const char* message;
};

// Each case must end with done set, exactly one exception counted, the given message, and the
// input no longer busy.
TEST(WaveOutErrors, FailuresEndTheRunWithTheirMessage) {
  // A write budget of 10 bytes cannot hold even the 44-byte header, while 5000 lets the header
  // through and fails during the data.
  const FailureCase cases[] = {
      {"no_file_name", [](TWaveOut&, PatternInput&, FailingStream&) {}, "File name is not assigned."},
      {"short_header_write",
       [](TWaveOut& o, PatternInput&, FailingStream& s) { s.writeBudget = 10; o.SetStream(&s); },
       "Error writing wave file"},
      {"short_data_write",
       [](TWaveOut& o, PatternInput&, FailingStream& s) { s.writeBudget = 5000; o.SetStream(&s); },
       "Error writing wave file"},
      {"source_fails_mid_way",
       [](TWaveOut& o, PatternInput& in, FailingStream& s) {
         // The input throws once more than 50000 of its bytes are done, so this run must end with
         // the input's own message.
         o.SetStream(&s);
         in.onBlock = [](int64_t done) { if (done > 50000) throw EAuException("Input/output error"); };
       },
       "Input/output error"},
      {"adpcm_from_8_bit", nullptr, "Cannot encode 8 bit sound into ADPCM."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null setup marks the ADPCM case, which needs 8-bit mono input; the input is built before
    // setup runs, so this choice has to be made here.
    const bool eightBit = c.setup == nullptr;
    PatternInput in(200000, true, eightBit ? 1 : 2, eightBit ? 8 : 16);
    FailingStream stream;
    TWaveOut out;
    out.SetInput(&in);
    // Encoding 8-bit sound to IMA ADPCM is refused, and the run must end with that message.
    if (eightBit) {
      out.SetStream(&stream);
      out.SetWavType(TWavType::wtDVIADPCM);
    } else {
      c.setup(out, in, stream);
    }
    const RunResult r = RunToEnd(out);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.threadExceptionCount, 1);
    EXPECT_EQ(r.message, c.message);
    EXPECT_FALSE(in.IsBusy());  // the input was flushed
  }
}

// A size announced beyond what a RIFF file holds (a source header that lies) is only a hint:
// the sound that comes is written and the header states it; only data really written past
// the limit would be refused.
TEST(WaveOutErrors, AnAnnouncedSizePastTheLimitIsOnlyAHint) {
  PatternInput in(200000, true, 2, 16);
  // Five billion bytes is more than the 32-bit RIFF size fields can state, yet only 200000 bytes
  // arrive.
  in.reportedSize = 5'000'000'000;
  TMemoryStream dst;
  TWaveOut out;
  out.SetInput(&in);
  out.SetStream(&dst);
  const RunResult r = RunToEnd(out);
  EXPECT_EQ(r.threadExceptionCount, 0);
  EXPECT_EQ(r.message, "");
  Bytes f(dst.Data().begin(), dst.Data().end());
  ExpectConsistentPcm(f, 44);
  // The memory stream holds just the 44-byte header and the 200000 bytes delivered, so the
  // announced size was only a hint.
  EXPECT_EQ(f.size(), 44u + 200000u);
}

// A source whose stream fails while it is read: the run is a failure, not a short success.
TEST(WaveOutErrors, AReadErrorOfTheWaveReaderFailsTheRun) {
  FailingStream src;
  // A 16-bit stereo wave file with 200000 bytes of sound, placed in a stream whose reads fail at
  // 100000 so the reader fails part-way through its data.
  const Bytes file = PcmWav(2, 44100, 16, Bytes(200000, 1));
  src.Write(file.data(), static_cast<int64_t>(file.size()));
  // Rewinds after writing so TWaveIn reads the file from its start.
  src.SetPosition(0);
  src.readFailsAt = 100000;
  TWaveIn in;
  in.SetStream(&src);
  TMemoryStream dst;
  TWaveOut out;
  out.SetInput(&in);
  out.SetStream(&dst);
  const RunResult r = RunToEnd(out);
  EXPECT_EQ(r.threadExceptionCount, 1);
  EXPECT_EQ(r.message, "Input/output error");
  // What was written is still described truthfully.
  Bytes f(dst.Data().begin(), dst.Data().end());
  // Even after the failure, the header sizes match the bytes in the stream.
  ExpectConsistentPcm(f, 44);
}

// ---- appending ----

struct AppendOk {
  const char* name;
  const char* makeFirst;   // $OUT
  const char* makeSecond;  // $OUT
};

void PrintTo(const AppendOk& c, std::ostream* os) { *os << c.name; }

// Targets that differ before or around the data chunk; the 801 one-byte samples of the odd case
// give an odd data size, so that file ends its data with a pad byte.
const AppendOk kAppendOk[] = {
    {"sox_pcm16", "sox -n -r 44100 -c 2 -b 16 $OUT synth 0.4 sine 440",
     "sox -n -r 44100 -c 2 -b 16 $OUT synth 0.3 sine 880"},
    {"ffmpeg_with_list_before_data",
     "ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.4:sample_rate=44100 -ac 2 -c:a pcm_s16le $OUT",
     "sox -n -r 44100 -c 2 -b 16 $OUT synth 0.3 sine 880"},
    {"odd_8bit_data_with_pad_byte", "sox -n -r 8000 -c 1 -b 8 -e unsigned $OUT synth 801s sine 440",
     "sox -n -r 8000 -c 1 -b 8 -e unsigned $OUT synth 0.2 sine 880"},
};

class WaveOutAppend : public ::testing::TestWithParam<AppendOk> {};

// sox supplies each file's raw sound on its own; after appending, the target must read as the
// first sound followed by the second, for sox and for TWaveIn alike.
TEST_P(WaveOutAppend, MatchingSoundExtendsTheDataAndBothSizes) {
  const AppendOk& c = GetParam();
  const std::string dir = FreshTestDir();
  const std::string target = dir + "/target.wav", more = dir + "/more.wav";
  std::string a = c.makeFirst, b = c.makeSecond;
  // The replaced string is passed straight to Sh, so each command runs with its path substituted.
  ASSERT_TRUE(Sh(a.replace(a.find("$OUT"), 4, Q(target))));
  ASSERT_TRUE(Sh(b.replace(b.find("$OUT"), 4, Q(more))));
  const Bytes first = ShOut("sox " + Q(target) + " -t raw -");
  const Bytes second = ShOut("sox " + Q(more) + " -t raw -");
  TWaveIn in;
  in.SetFileName(more);
  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(target);
  out.SetFileMode(TFileOutputMode::foAppend);
  const RunResult r = RunToEnd(out);
  EXPECT_EQ(r.message, "");
  Bytes joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  // For the odd target this also requires that the old pad byte does not end up between the two
  // sounds.
  EXPECT_TRUE(ShOut("sox " + Q(target) + " -t raw -") == joined);
  const Bytes f = ReadFileBytes(target);
  // The RIFF size must follow the grown file.
  EXPECT_EQ(U32At(f, 4), f.size() - 8);
  TWaveIn check;
  check.SetFileName(target);
  EXPECT_TRUE(ReadAll(check) == joined);
  // Frames are the joined bytes divided by channels × bits / 8, read from the appended file's own
  // header.
  EXPECT_EQ(SoxSamples(target), static_cast<int64_t>(joined.size() / (check.Channels() * check.BitsPerSample() / 8)));
}

INSTANTIATE_TEST_SUITE_P(Targets, WaveOutAppend, ::testing::ValuesIn(kAppendOk),
                         [](const auto& info) { return std::string(info.param.name); });

// Append mode on a path that does not exist writes an ordinary new file: 40000 bytes plus a
// 44-byte header.
TEST(WaveOutAppend, AppendingToAMissingFileCreatesIt) {
  const std::string path = FreshTestDir() + "/new.wav";
  PatternInput in(40000, true);
  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(path);
  out.SetFileMode(TFileOutputMode::foAppend);
  EXPECT_EQ(RunToEnd(out).message, "");
  const Bytes f = ReadFileBytes(path);
  ASSERT_EQ(f.size(), 40044u);
  ExpectConsistentPcm(f, 44);
}

// A refused append: the bytes of the existing target, the format of the sound offered to it, and
// the message expected.
struct AppendRefused {
  const char* name;
  std::function<Bytes(const std::string& dir)> target;  // the existing file's bytes
  uint32_t rate, channels, bits;                         // of the sound appended
  const char* message;
};

// Runs the command with $OUT set to made.wav in dir and returns that file's bytes; every call
// overwrites the same file, and the caller copies the bytes to a path of its own.
Bytes Made(const std::string& dir, const std::string& cmd) {
  std::string c = cmd;
  c.replace(c.find("$OUT"), 4, Q(dir + "/made.wav"));
  Sh(c);
  return ReadFileBytes(dir + "/made.wav");
}

// A sound in another format than the target gives one message, and a target whose layout cannot be
// extended gives the other; each case must leave the file unchanged and the input flushed.
TEST(WaveOutAppend, RefusedAppendsLeaveTheFileByteForByteUnchanged) {
  const std::string k16 = "sox -n -r 44100 -c 2 -b 16 $OUT synth 0.2 sine 440";
  const AppendRefused cases[] = {
      {"other_rate", [&](const std::string& d) { return Made(d, k16); }, 22050, 2, 16,
       "Cannot append data in different audio format."},
      {"other_width", [&](const std::string& d) { return Made(d, k16); }, 44100, 2, 8,
       "Cannot append data in different audio format."},
      {"other_channels", [&](const std::string& d) { return Made(d, k16); }, 44100, 1, 16,
       "Cannot append data in different audio format."},
      {"float_file",
       [](const std::string& d) { return Made(d, "sox -n -r 44100 -c 2 -b 32 -e floating-point $OUT synth 0.2 sine 440"); },
       44100, 2, 16, "Cannot append data to this .wav file."},
      {"extensible_file", [](const std::string& d) { return Made(d, "sox -n -r 44100 -c 2 -b 24 $OUT synth 0.2 sine 440"); },
       44100, 2, 24, "Cannot append data to this .wav file."},
      {"chunk_after_data",
       [&](const std::string& d) {
         Bytes b = Made(d, k16);
         // A LIST chunk after the data means new sound cannot simply be added at the end of the
         // file.
         Append(b, "LIST");
         Append32(b, 4);
         Append(b, "INFO");
         return b;
       },
       44100, 2, 16, "Cannot append data to this .wav file."},
      {"data_beyond_4096_bytes",
       [](const std::string&) {
         Bytes b = PcmWav(2, 44100, 16, Bytes(400, 3));
         Bytes junk;
         Append(junk, "junk");
         Append32(junk, 5000);
         junk.resize(junk.size() + 5000, 0);
         // Offset 36 is right after the 16-byte fmt chunk of a plain header, so this 5008-byte
         // junk chunk moves the data body to offset 5052.
         b.insert(b.begin() + 36, junk.begin(), junk.end());
         return b;
       },
       44100, 2, 16, "Cannot append data to this .wav file."},
      {"not_a_wave_file", [](const std::string&) { return Bytes(3000, 'z'); }, 44100, 2, 16,
       "Cannot append data to this .wav file."},
  };
  const std::string dir = FreshTestDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = c.target(dir);
    const std::string path = dir + "/" + c.name + ".wav";
    WriteFileBytes(path, before);
    // The sound offered is 40000 bytes in the case's own rate, channels and width.
    PatternInput in(40000, true, c.channels, c.bits, c.rate);
    TWaveOut out;
    out.SetInput(&in);
    out.SetFileName(path);
    out.SetFileMode(TFileOutputMode::foAppend);
    const RunResult r = RunToEnd(out);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.threadExceptionCount, 1);
    // The target must come back byte for byte, header included.
    EXPECT_TRUE(ReadFileBytes(path) == before);
    EXPECT_FALSE(in.IsBusy());
  }
}

// A source that cannot be opened fails the run with the system's error text, and the target is
// left untouched.
TEST(WaveOutAppend, ASourceThatCannotBeOpenedLeavesTheTargetUnchanged) {
  const std::string dir = FreshTestDir();
  const Bytes before = PcmWav(2, 44100, 16, Bytes(4000, 9));
  WriteFileBytes(dir + "/t.wav", before);
  TWaveIn in;
  in.SetFileName(dir + "/absent.wav");
  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(dir + "/t.wav");
  out.SetFileMode(TFileOutputMode::foAppend);
  const RunResult r = RunToEnd(out);
  EXPECT_EQ(r.message, "No such file or directory");
  EXPECT_TRUE(ReadFileBytes(dir + "/t.wav") == before);
}

// ---- tags in a LIST/INFO chunk ----

std::unique_ptr<TCommonTags> SongTags(const std::u16string& title = u"Пісня «Ночь»") {
  // The Cyrillic text and the guillemets make the INFO fields carry multi-byte UTF-8.
  auto t = std::make_unique<TCommonTags>();
  t->SetTitle(title);
  t->SetArtist(u"Кино");
  t->SetAlbum(u"Группа крови");
  t->SetGenre(u"Rock");
  t->SetYear("1988");
  t->SetTrack("7");
  return t;
}

// The offset of the data chunk's body, found by walking the chunks as a reader does.
size_t DataOffset(const Bytes& f) {
  // Chunks start after the 12-byte RIFF header; each step skips the 8-byte id and size, the body,
  // and one pad byte when the size is odd, e.g. a 9-byte chunk at 12 leads to the next at 30.
  size_t pos = 12;
  while (pos + 8 <= f.size()) {
    if (std::string(f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos) + 4) == "data")
      return pos + 8;
    pos += 8 + U32At(f, pos + 4) + (U32At(f, pos + 4) & 1);
  }
  // 0 means no data chunk was found; a real data body can never start at 0.
  return 0;
}

// One tagged-write case: write type, header style, sample width, and whether the input announces
// its size.
struct InfoCase {
  const char* name;
  TWavType type;
  bool nonMsHeaders;
  uint32_t bits;
  bool sizeKnown;
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

const InfoCase kInfoCases[] = {
    {"pcm_known_size", TWavType::wtPCM, true, 16, true},
    {"pcm_unknown_size", TWavType::wtPCM, true, 16, false},
    {"extensible_24bit", TWavType::wtPCM, false, 24, false},
    {"ima_adpcm", TWavType::wtDVIADPCM, true, 16, true},
};

class WaveOutInfoTags : public ::testing::TestWithParam<InfoCase> {};

// With a LIST chunk before the data the header has no fixed size, so the data is found by walking
// the chunks and its size is checked against the end of the file.
TEST_P(WaveOutInfoTags, TagsGoBeforeTheDataAndEveryReaderFindsThemAndTheSound) {
  const InfoCase& c = GetParam();
  const std::string path = FreshTestDir() + "/tagged.wav";
  // 24-bit stereo gets 60000 bytes so that every case holds 10000 frames: 60000 / 6 = 40000 / 4.
  PatternInput in(c.bits == 24 ? 60000 : 40000, c.sizeKnown, 2, c.bits);
  TWaveOut out;
  out.SetWavType(c.type);
  out.SetCreateNonMsHeaders(c.nonMsHeaders);
  out.SetInfoTags(*SongTags());
  out.SetInput(&in);
  out.SetFileName(path);
  EXPECT_EQ(RunToEnd(out).message, "");
  const Bytes f = ReadFileBytes(path);
  const size_t data = DataOffset(f);
  ASSERT_GT(data, 0u);
  EXPECT_EQ(U32At(f, 4), f.size() - 8);
  EXPECT_EQ(U32At(f, data - 4), f.size() - data);
  // These are ffprobe's names for the INFO fields; the year is reported as date.
  const auto tags = zelvo::testing::ProbeFields(path, "format_tags=title,artist,album,genre,date,track");
  EXPECT_EQ(tags.at("TAG:title"), "Пісня «Ночь»");
  EXPECT_EQ(tags.at("TAG:artist"), "Кино");
  EXPECT_EQ(tags.at("TAG:album"), "Группа крови");
  EXPECT_EQ(tags.at("TAG:genre"), "Rock");
  EXPECT_EQ(tags.at("TAG:date"), "1988");
  EXPECT_EQ(tags.at("TAG:track"), "7");
  // IMA fills its last block with silence: at most one block's frames more than the input.
  const int64_t frames = SoxSamples(path);
  EXPECT_GE(frames, 10000);
  // PCM must give exactly 10000 frames, while IMA may add up to 504 frames of padding.
  EXPECT_LT(frames, c.type == TWavType::wtDVIADPCM ? 10000 + 505 : 10001);
  TWaveIn back;
  back.SetFileName(path);
  ASSERT_TRUE(back.Valid());
  EXPECT_EQ(back.CommonTags().Title(), u"Пісня «Ночь»");
  EXPECT_EQ(back.CommonTags().Artist(), u"Кино");
  EXPECT_EQ(back.CommonTags().Year(), "1988");
  EXPECT_EQ(back.CommonTags().Track(), "7");
  // Decoded ADPCM does not reproduce the input bytes, so only PCM output is compared with them.
  if (c.type == TWavType::wtPCM) {
    EXPECT_TRUE(ReadAll(back) == in.Expected());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WaveOutInfoTags, ::testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaveOutInfoTagsEdges, LongTextIsCutAtACharacterAndTheFileCanStillBeExtended) {
  const std::string dir = FreshTestDir();
  const std::string path = dir + "/long.wav";
  PatternInput first(4000, true);
  TWaveOut out;
  // The 2000 two-byte characters exceed the limit, and the title read back must hold
  // kInfoTextLimit / 2 of them, so the cut falls between characters and not inside one.
  out.SetInfoTags(*SongTags(std::u16string(2000, u'я')));  // 4000 bytes of UTF-8
  out.SetInput(&first);
  out.SetFileName(path);
  ASSERT_EQ(RunToEnd(out).message, "");
  {
    TWaveIn back;
    back.SetFileName(path);
    ASSERT_TRUE(back.Valid());
    EXPECT_EQ(back.CommonTags().Title(), std::u16string(kInfoTextLimit / 2, u'я'));
  }
  const Bytes before = ReadFileBytes(path);
  const size_t data = DataOffset(before);
  // An append is allowed only when the data chunk starts within the scan limit, so even the
  // longest tags must keep it there.
  ASSERT_LT(data, static_cast<size_t>(TWaveOut::kAppendScanLimit));

  // Appending keeps the header and its tags; the new run's tags are not written.
  PatternInput second(4000, true);
  // New tags are set before the append to show that they are ignored.
  out.SetInfoTags(*SongTags(u"other"));
  out.SetInput(&second);
  out.SetFileMode(TFileOutputMode::foAppend);
  ASSERT_EQ(RunToEnd(out).message, "");
  const Bytes after = ReadFileBytes(path);
  // Only the 4000 new bytes are added, with no second LIST chunk.
  ASSERT_EQ(after.size(), before.size() + 4000);
  // Everything from after the RIFF size up to the data size, tags included, is unchanged.
  EXPECT_TRUE(Bytes(after.begin() + 8, after.begin() + static_cast<long>(data) - 4) ==
              Bytes(before.begin() + 8, before.begin() + static_cast<long>(data) - 4));
  // 4000 old plus 4000 new bytes; at 4 bytes a frame that is the 2000 frames sox must count.
  EXPECT_EQ(U32At(after, data - 4), 8000u);
  EXPECT_EQ(SoxSamples(path), 2000);
}

// One TWaveOut over three runs checks that SetInfoTags replaces the earlier tags rather than
// merging with them.
TEST(WaveOutInfoTagsEdges, NoTagsNoListAndTagsOfAnEarlierRunAreReplaced) {
  const std::string dir = FreshTestDir();
  TWaveOut out;
  out.SetInfoTags(*SongTags());
  PatternInput a(4000, true);
  out.SetInput(&a);
  out.SetFileName(dir + "/a.wav");
  ASSERT_EQ(RunToEnd(out).message, "");
  TCommonTags onlyArtist;
  onlyArtist.SetArtist(u"X");
  out.SetInfoTags(onlyArtist);
  PatternInput b(4000, true);
  out.SetInput(&b);
  out.SetFileName(dir + "/b.wav");
  ASSERT_EQ(RunToEnd(out).message, "");
  const auto tags = zelvo::testing::ProbeFields(dir + "/b.wav", "format_tags");
  // The title from the first run must not carry over into the second.
  EXPECT_EQ(tags.count("TAG:title"), 0u);
  EXPECT_EQ(tags.at("TAG:artist"), "X");
  out.SetInfoTags(TCommonTags());
  PatternInput c(4000, true);
  out.SetInput(&c);
  out.SetFileName(dir + "/c.wav");
  ASSERT_EQ(RunToEnd(out).message, "");
  // 4044 is the 44-byte header plus 4000 bytes, so empty tags write no LIST chunk at all.
  EXPECT_EQ(ReadFileBytes(dir + "/c.wav").size(), 4044u);
}

}  // namespace
