// Ogg Opus through the program: files it writes are read by opusinfo, opusdec and ffprobe
// with the source's length (the pre-skip honoured), channels and tags; files opusenc wrote
// are read sample for sample as opusdec decodes them; a missing library stops reading and
// writing with its message and touches no file.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Au_Classes.h"
#include "ConversionRun.h"
#include "DynamicLibrary.h"
#include "OpusIn.h"
#include "OpusOut.h"
#include "TestSupport.h"

namespace zelvo::testing {
namespace {

// A sox tone of Seconds at Rate with Channels channels of Bits bits.
std::string MakeTone(const std::string& Path, int Rate, int Channels, int Bits, double Seconds) {
  EXPECT_TRUE(Sh("sox -n -r " + std::to_string(Rate) + " -c " + std::to_string(Channels) + " -b " +
                 std::to_string(Bits) + " " + Q(Path) + " synth " + std::to_string(Seconds) +
                 " sine 440 sine 660 vol 0.5"));
  return Path;
}

// opusdec's 48 kHz decoding of Path as 16-bit samples, without dither, as it writes a WAV
// file (multichannel audio in WAV order), header removed.
std::vector<int16_t> DecodeWithOpusdec(const std::string& Path) {
  const std::string wav = Path + ".opusdec.wav", raw = Path + ".opusdec.raw";
  EXPECT_TRUE(Sh("opusdec --quiet --rate 48000 --no-dither " + Q(Path) + " " + Q(wav) + " && sox " + Q(wav) +
                 " -t raw " + Q(raw)));
  return AsSamples(ReadFileBytes(raw));
}

// Converts Source into Folder as an OPUS target of the run; the entry's error ("" when done).
std::string ConvertToOpus(const std::string& Source, const std::string& Folder, unsigned Kbps = 96) {
  std::filesystem::create_directories(Folder);
  TConverterComponents components;
  TRunObserver observer;
  TConversionRun run({&components}, observer);
  TRunSettings settings;
  settings.Format = TargetFormatByName("opus");
  settings.BitRateKbps = Kbps;
  settings.OutputFolder = Folder;
  settings.OpenFolderAtEnd = false;
  run.SetSettings(settings);
  run.SetEntries({TRunEntry{Source, "", ""}});
  if (!run.Start()) return "the run did not start";
  EXPECT_TRUE(PumpUntil([&run] { return !run.Converting() && !run.Busy(); }, std::chrono::minutes(5)));
  return run.Status(0) == TEntryStatus::esFinished ? "" : run.ErrorText(0);
}

TEST(OpusWrite, RefereesReadTheSourcesLengthChannelsAndBitrate) {
  struct Case {
    const char* name;
    int rate, channels, bits;
    unsigned kbps;
  } cases[] = {
      {"cd_stereo", 44100, 2, 16, 96},   // resampled to 48 kHz by the encoder
      {"mono_24bit_48k", 48000, 1, 24, 32},
      {"low_rate", 22050, 2, 8, 320},
  };
  const std::string dir = FreshTestDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double seconds = 1.5;
    const std::string source = MakeTone(dir + "/" + c.name + ".wav", c.rate, c.channels, c.bits, seconds);
    ASSERT_EQ(ConvertToOpus(source, dir + "/out", c.kbps), "");
    const std::string target = dir + "/out/" + c.name + ".opus";
    int status = -1;
    const std::string info = ShText("opusinfo " + Q(target) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Channels: " + std::to_string(c.channels)), std::string::npos) << info;
    EXPECT_EQ(Probe(target, "stream=codec_name,sample_rate,channels"),
              "opus\n48000\n" + std::to_string(c.channels));
    // The decoded length is the source's, at 48 kHz: the encoder's delay is skipped and the
    // padding of the last packet trimmed.
    const auto samples = DecodeWithOpusdec(target);
    EXPECT_NEAR(static_cast<double>(samples.size()) / c.channels, seconds * 48000, 1.0);
    // ffprobe's duration counts the pre-skip (312 samples here) in.
    EXPECT_NEAR(std::stod(Probe(target, "format=duration")), seconds + 312.0 / 48000, 0.001);
    // Near the bitrate asked (the container adds a little, a tone needs less).
    const double bitrate = std::stod(Probe(target, "format=bit_rate"));
    EXPECT_LT(bitrate, c.kbps * 1000 * 1.25);
  }
}

TEST(OpusWrite, TagsReachTheOpusTags) {
  const std::string dir = FreshTestDir();
  const std::string source = dir + "/tagged.flac";
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(dir + "/plain.wav") + " synth 0.5 sine 440 && "
                 "ffmpeg -v error -i " + Q(dir + "/plain.wav") +
                 " -metadata artist='Кино' -metadata title='Группа крови' -metadata album=Album"
                 " -metadata date=1988 -metadata genre=Rock -metadata track=3 " + Q(source)));
  ASSERT_EQ(ConvertToOpus(source, dir + "/out"), "");
  const auto tags = ProbeFields(dir + "/out/tagged.opus",
                                "stream_tags=artist,title,album,date,genre,track,tracknumber");
  // Comment names are case-blind; ffprobe shows them as the file spells them (the tag
  // transfer step writes TagLib's upper-case names).
  const auto tag = [&](const std::string& key) {
    for (const auto& [name, value] : tags)
      if (strcasecmp(name.c_str(), key.c_str()) == 0) return value;
    return std::string();
  };
  EXPECT_EQ(tag("TAG:artist"), "Кино");
  EXPECT_EQ(tag("TAG:title"), "Группа крови");
  EXPECT_EQ(tag("TAG:album"), "Album");
  EXPECT_EQ(tag("TAG:date"), "1988");
  EXPECT_EQ(tag("TAG:genre"), "Rock");
  EXPECT_EQ(tag("TAG:tracknumber") + tag("TAG:track"), "3");

  // And the program's own reader reads them back.
  TOpusIn reader;
  reader.SetFileName(dir + "/out/tagged.opus");
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.CommonTags().Artist(), u"Кино");
  EXPECT_EQ(reader.CommonTags().Title(), u"Группа крови");
  EXPECT_EQ(reader.CommonTags().Year(), "1988");
  EXPECT_EQ(reader.CommonTags().Track(), "3");
}

TEST(OpusRead, FilesFromOpusencAreReadAsOpusdecDecodesThem) {
  struct Case {
    const char* name;
    int rate, channels;
    const char* options;
  } cases[] = {
      {"stereo_44k", 44100, 2, "--bitrate 64"},
      {"mono_16k", 16000, 1, "--bitrate 24 --comment artist=Someone --title Something"},
      {"surround", 48000, 6, "--bitrate 192"},  // every channel, in WAV order as opusdec writes WAV
  };
  const std::string dir = FreshTestDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = MakeTone(dir + "/" + c.name + ".wav", c.rate, c.channels, 16, 1.2);
    const std::string opus = dir + "/" + c.name + ".opus";
    ASSERT_TRUE(Sh(std::string("opusenc --quiet ") + c.options + " " + Q(wav) + " " + Q(opus)));

    TOpusIn reader;
    reader.SetFileName(opus);
    ASSERT_TRUE(reader.Valid());
    EXPECT_EQ(reader.SampleRate(), 48000u);
    EXPECT_EQ(reader.BitsPerSample(), 16u);
    const auto channels = static_cast<uint32_t>(c.channels);
    EXPECT_EQ(reader.Channels(), channels);
    const std::vector<int16_t> ours = AsSamples(ReadAll(reader));
    EXPECT_EQ(reader.TotalSamples(), static_cast<int64_t>(ours.size() / channels));
    const std::vector<int16_t> referee = DecodeWithOpusdec(opus);
    ASSERT_EQ(ours.size(), referee.size());
    EXPECT_TRUE(ours == referee) << "the samples differ from opusdec's";
  }
}

TEST(OpusRead, DamagedAndForeignFilesAreRefusedWithAReason) {
  const std::string dir = FreshTestDir();
  const std::string wav = MakeTone(dir + "/a.wav", 48000, 2, 16, 0.5);
  WriteFileBytes(dir + "/empty.opus", {});
  ASSERT_TRUE(Sh("cp " + Q(wav) + " " + Q(dir + "/wave.opus")));
  ASSERT_TRUE(Sh("oggenc -Q -o " + Q(dir + "/vorbis.opus") + " " + Q(wav)));
  for (const char* name : {"empty.opus", "wave.opus", "vorbis.opus", "missing.opus"}) {
    SCOPED_TRACE(name);
    TOpusIn reader;
    reader.SetFileName(dir + "/" + name);
    EXPECT_FALSE(reader.Valid());
    EXPECT_THROW(reader.SampleRate(), EAuException);
  }
  // Through the run: the file fails with the reader's reason and leaves no target (the WAV
  // file under an Opus name is read as the WAV file it is there).
  EXPECT_NE(ConvertToOpus(dir + "/empty.opus", dir + "/out"), "");
  EXPECT_TRUE(Listing(dir + "/out").empty());
}

TEST(OpusMissingLibrary, EachSideReportsItsLibraryAndTouchesNoFile) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const char* soname : {"libopusfile.so.0", "libopusenc.so.0"}) {
    SCOPED_TRACE(soname);
    int status = -1;
    const std::string output =
        RunCommand("ZELVO_DISABLE_LIBS=" + ShellQuote(soname) + " " + ShellQuote(self) +
                       " --gtest_also_run_disabled_tests --gtest_filter=OpusMissingLibraryChild.DISABLED_Missing 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
}

// The child: run only by the test above, in a process where one Opus library cannot load.
TEST(OpusMissingLibraryChild, DISABLED_Missing) {
  const std::string disabled = std::getenv("ZELVO_DISABLE_LIBS");
  const std::string message = disabled + " library could not be loaded.";
  const std::string dir = FreshTestDir("opus-missing-" + disabled);
  const std::string wav = MakeTone(dir + "/a.wav", 48000, 2, 16, 0.3);
  const std::string opus = dir + "/a.opus";
  ASSERT_TRUE(Sh("opusenc --quiet " + Q(wav) + " " + Q(opus)));
  const auto before = ReadFileBytes(opus);

  TOpusIn reader;
  reader.SetFileName(opus);
  if (disabled == "libopusfile.so.0") {
    try {
      reader.Channels();
      ADD_FAILURE() << "the reader opened the file";
    } catch (const EAuException& e) {
      EXPECT_EQ(e.what(), message);
    }
  } else {
    EXPECT_TRUE(reader.Valid());
  }

  TOpusOut out;
  MemoryPcmInput in(PcmFormat{2, 16, 48000}, MakePcm(PcmFormat{2, 16, 48000}, 4800));
  out.SetInput(&in);
  out.SetFileName(dir + "/fresh.opus");
  ASSERT_TRUE(RunToEnd(out).done);
  if (disabled == "libopusenc.so.0") {
    EXPECT_EQ(out.ExceptionMessage(), message);
    EXPECT_FALSE(FileExists(dir + "/fresh.opus"));
  } else {
    EXPECT_EQ(out.ExceptionMessage(), "");
  }
  EXPECT_TRUE(ReadFileBytes(opus) == before);
}

}  // namespace
}  // namespace zelvo::testing
