// zelvo-convert run as a user runs it; sox and ffprobe judge the files it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace zelvo::clitest;
namespace fs = std::filesystem;

// The source is 2 s of 44100 Hz 24-bit stereo. Its name has a space, so quoting is tested on both
// the command line and the summary line. The captured output is not a terminal, so exactly one
// summary line is expected and nothing on standard error.
TEST(ConvertCommand, ConvertsSampleExactAndPrintsOneLineWhenNotATerminal) {
  const std::string dir = FreshTestDir();
  // Two channels with two sine generators give each channel its own tone, so swapped or merged
  // channels would change the raw samples compared below.
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 24 " + Q(dir + "/in put.wav") + " synth 2 sine 440 sine 550"));
  const Outcome o = Convert(dir, "'in put.wav' --output out.wav");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "in put.wav -> out.wav (2.0 s, 44100 Hz, 24-bit stereo)\n");
  // Hashing only the raw sample stream compares the sound itself, so header differences between
  // the two WAV files cannot hide or fake a mismatch.
  EXPECT_EQ(ShText("sox " + Q(dir + "/out.wav") + " -t raw - | md5sum"),
            ShText("sox " + Q(dir + "/in put.wav") + " -t raw - | md5sum"));
  // 88200 frames is 2 s × 44100 Hz, so not a frame was added or lost; pcm_s24le shows the 24-bit
  // depth was kept rather than reduced.
  EXPECT_EQ(ShText("ffprobe -v error -show_entries stream=codec_name,duration_ts -of csv=p=0 " + Q(dir + "/out.wav")),
            "pcm_s24le,88200\n");
  // Only the source and the target remain, so no temporary file outlives a successful run.
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"in put.wav", "out.wav"}));
}

// A source cut short converts as far as it decodes, with a warning on standard error (and in
// the JSON result); the exit status stays 0 unless some file failed.
TEST(ConvertCommand, ASourceThatEndsEarlyConvertsWithAWarning) {
  const std::string dir = FreshTestDir();
  // cut.flac keeps the first half of the FLAC's bytes, so it decodes to roughly 1 s of the 2 s.
  // The 0.3–1.9 s bounds below leave room for where the cut falls. bad.flac is a text line that no
  // reader can decode.
  ASSERT_TRUE(Sh("cd " + Q(dir) + " && sox -n -r 44100 -c 2 -b 16 w.wav synth 2 sine 440 sine 550 && "
                 "flac --silent -o w.flac w.wav && head -c $(( $(stat -c %s w.flac) / 2 )) w.flac > cut.flac && "
                 "echo junk > bad.flac"));
  const Outcome plain = Convert(dir, "cut.flac --output cut.wav");
  EXPECT_EQ(plain.status, 0) << plain.err;
  // rfind with position 0 is a prefix test: the summary's duration depends on where the cut fell,
  // so only its start is fixed.
  EXPECT_EQ(plain.out.rfind("cut.flac -> cut.wav (", 0), 0u) << plain.out;
  EXPECT_NE(plain.err.find(": warning: cut.flac: The source ends early or is damaged"), std::string::npos)
      << plain.err;
  const double seconds = Duration(dir + "/cut.wav");
  EXPECT_GT(seconds, 0.3);
  EXPECT_LT(seconds, 1.9);

  // Both sources go through one JSON run, one conversion at a time, into the folder out. The exit
  // status is 1 because bad.flac failed, even though cut.flac converted.
  const Outcome json = Convert(dir, "--json -j 1 -f wav -o out cut.flac bad.flac");
  EXPECT_EQ(json.status, 1);  // bad.flac failed
  EXPECT_NE(json.out.find("\"status\": \"converted\", \"error\": null, \"warning\": \"cut.flac: The source ends early"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"status\": \"failed\""), std::string::npos) << json.out;
  // A null warning is expected in bad.flac's record, since the failed file carries an error but no
  // warning.
  EXPECT_NE(json.out.find("\"warning\": null"), std::string::npos) << json.out;
}

// -f wma (or a .wma target) writes WMA in the codec format nearest the bitrate asked for.
TEST(ConvertCommand, WritesWmaAtTheNearestBitrate) {
  const std::string dir = FreshTestDir();
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(dir + "/in.wav") + " synth 1 sine 440 sine 550"));
  // With -o ./ the target is named from the source, so in.wav becomes in.wma. The probed bit
  // rates, 63904 and 191896, are the exact values expected for the 64 and 192 kbit/s requests.
  const Outcome byFormat = Convert(dir, "-f wma -b 64 -o ./ in.wav");
  EXPECT_EQ(byFormat.status, 0) << byFormat.err;
  const Outcome byName = Convert(dir, "in.wav --output named.wma -b 192");
  EXPECT_EQ(byName.status, 0) << byName.err;
  EXPECT_EQ(ShText("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate -of csv=p=0 " +
                   Q(dir + "/in.wma")),
            "wmav2,44100,2,63904\n");
  EXPECT_EQ(ShText("ffprobe -v error -show_entries stream=codec_name,bit_rate -of csv=p=0 " + Q(dir + "/named.wma")),
            "wmav2,191896\n");
  // No other files are left in the folder after either run.
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"in.wav", "in.wma", "named.wma"}));
}

TEST(ConvertCommand, DrawsAProgressBarOnATerminal) {
  const std::string dir = FreshTestDir();
  // The output is read from script's transcript, which holds everything the converter drew on the
  // terminal.
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(dir + "/in.wav") + " synth 5 sine 440"));
  // script(1) gives the converter a terminal as its standard output.
  const std::string shown =
      ShText("cd " + Q(dir) + " && script -qec " + Q(Q(ZELVO_CONVERT) + " in.wav -o out.wav") + " /dev/null");
  // A carriage return before the bracket shows the bar being redrawn in place on one line.
  EXPECT_NE(shown.find("\r["), std::string::npos) << shown;
  EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
  // The summary line still follows the bar.
  EXPECT_NE(shown.find("in.wav -> out.wav"), std::string::npos) << shown;
  EXPECT_TRUE(fs::exists(dir + "/out.wav"));
}

// The name labels the case in failure traces, args are appended to the converter's command line,
// and message is the first line expected on standard error.
struct UsageCase {
  const char* name;
  const char* args;
  const char* message;
};

// Every bad command line must exit with 2, print its message plus one fixed hint line on standard
// error, and print nothing on standard output.
TEST(ConvertCommand, AWrongCommandLineExitsWithTwoAndOneLine) {
  const UsageCase cases[] = {
      {"nothing", "", "zelvo-convert: no source file given\n"},
      {"output_with_folder_option", "in.wav --output x.mp3 --next-to-source",
       "zelvo-convert: --output cannot be combined with -o DIR or --next-to-source\n"},
      {"output_without_format_extension", "in.wav --output x.aiff",
       "zelvo-convert: --output needs a name ending in .mp3, .wav, .wma, .ogg, .flac or .opus\n"},
      {"format_against_extension", "in.wav -f ogg --output x.mp3",
       "zelvo-convert: -f ogg does not match the extension of x.mp3\n"},
      {"unknown_format", "in.wav -f aiff", "zelvo-convert: unknown format aiff (mp3, wav, wma, ogg, flac or opus)\n"},
      {"bitrate_out_of_range", "in.wav -b 330",
       "zelvo-convert: bitrate 330 is out of range: mp3 accepts 8\u2013320 kbit/s\n"},
      {"unknown_mode", "in.wav -m surround", "zelvo-convert: unknown channel mode surround (mono, dual, stereo or joint)\n"},
      {"unknown_naming", "in.wav --name title", "zelvo-convert: unknown naming title (original, artist-title or numbered)\n"},
      {"unknown_on_exist", "in.wav --on-exist ask", "zelvo-convert: unknown --on-exist choice ask (rename, skip or overwrite)\n"},
      {"jobs_zero", "in.wav -j 0", "zelvo-convert: -j needs a number of conversions from 1 to 256, not 0\n"},
      {"folder_and_next_to_source", "in.wav -o ./ --next-to-source",
       "zelvo-convert: -o DIR and --next-to-source exclude each other\n"},
      {"output_folder_under_a_file", "in.wav -o /dev/null/x", "zelvo-convert: /dev/null/x: Not a directory\n"},
      {"shard_beyond_parts", "in.wav --shard 4/3", "zelvo-convert: --shard needs K/N with 1 <= K <= N, not 4/3\n"},
      {"shard_without_parts", "in.wav --shard 2", "zelvo-convert: --shard needs K/N with 1 <= K <= N, not 2\n"},
      {"quiet_and_json", "in.wav -q --json", "zelvo-convert: --quiet and --json exclude each other\n"},
      {"unknown_letter_in_a_group", "in.wav -rx", "zelvo-convert: unknown option -x\n"},
      {"short_option_without_value", "in.wav -j", "zelvo-convert: -j needs a value\n"},
      {"bitrate_with_another_unit", "in.wav -b 192M", "zelvo-convert: bitrate 192M is not a number of kbit/s\n"},
      {"output_without_name", "in.wav --output", "zelvo-convert: --output needs a file name\n"},
      {"two_sources", "a.wav b.wav -o c.wav", "zelvo-convert: --output names the target of a single source\n"},
      {"unknown_option", "in.wav -o x.wav --fast", "zelvo-convert: unknown option --fast\n"},
      {"output_twice", "in.wav -o x.wav --output=y.wav", "zelvo-convert: --output is given more than once\n"},
  };
  // All usage cases share one folder. Since none of them may write anything, the folder must still
  // be empty at the end, after --help as well.
  const std::string dir = FreshTestDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Convert(dir, c.args);
    EXPECT_EQ(o.status, 2);
    // The same hint line follows every usage message.
    EXPECT_EQ(o.err, std::string(c.message) + "Try 'zelvo-convert --help'.\n");
    EXPECT_EQ(o.out, "");
  }
  const Outcome help = Convert(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--output FILE"), std::string::npos);
  EXPECT_TRUE(Listing(dir).empty());
}

// The name also becomes the case's own subfolder, and args and message work as in UsageCase.
struct FailureCase {
  const char* name;
  const char* prepare;  // shell, run in the test folder
  const char* args;
  const char* message;
};

// Failures exit with 1 and one line; the source and an existing target stay as they were,
// and nothing half-written is left behind.
TEST(ConvertCommand, AFailedConversionLeavesEverythingAsItWas) {
  const FailureCase cases[] = {
      {"missing_source", "", "absent.wav -o out.wav", "zelvo-convert: absent.wav: No such file or directory\n"},
      {"not_a_wave_file", "echo not sound > text.wav", "text.wav -o out.wav",
       "zelvo-convert: text.wav: not a WAV file this program can decode\n"},
      {"unreadable_source", "sox -n -r 8000 -c 1 locked.wav synth 0.1 sine 440 && chmod 000 locked.wav",
       "locked.wav -o out.wav", "zelvo-convert: locked.wav: Permission denied\n"},
      {"target_is_the_source", "sox -n -r 8000 -c 1 same.wav synth 0.1 sine 440", "same.wav -o ./same.wav",
       "zelvo-convert: ./same.wav: the target is the source itself\n"},
      {"target_folder_missing", "sox -n -r 8000 -c 1 in.wav synth 0.1 sine 440", "in.wav -o nowhere/out.wav",
       "zelvo-convert: nowhere/out.wav: No such file or directory\n"},
      {"source_is_a_folder", "mkdir folder.wav", "folder.wav -o out.wav", "zelvo-convert: folder.wav: Is a directory\n"},
      // A file in a format no reader takes, under another format's extension, is named for
      // what it is (one a reader takes is read by it: ReadsAFileAsWhatItsContentIs).
      {"aiff_named_ogg", "sox -n -r 8000 -c 1 -t aiff tone.ogg synth 0.1 sine 440", "tone.ogg -o out.wav",
       "zelvo-convert: tone.ogg: Failed to open an ogg file: -132: not an Ogg Vorbis file (it is an AIFF file)\n"},
      {"empty_ogg", ": > empty.ogg", "empty.ogg -o out.wav",
       "zelvo-convert: empty.ogg: Failed to open an ogg file: -132: the file is empty\n"},
      {"aiff_named_m4a", "sox -n -r 8000 -c 1 -t aiff tone.m4a synth 0.1 sine 440", "tone.m4a -o out.wav",
       "zelvo-convert: tone.m4a: Unable to open file. Not an MP4 file (it is an AIFF file)\n"},
      {"mp4_cut_before_its_index",
       "ffmpeg -v error -f lavfi -i sine=d=1 -c:a aac -f mp4 full.mp4 && head -c 4000 full.mp4 > cut.m4a && rm full.mp4",
       "cut.m4a -o out.wav", "zelvo-convert: cut.m4a: Unable to open file. The file is damaged\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a separate folder named after it, so one case's prepared files cannot affect
    // another.
    const std::string dir = FreshTestDir() + "/" + c.name;
    fs::create_directories(dir);
    // An empty prepare string means the case needs no setup, as when the source is meant to be
    // absent.
    if (*c.prepare) {
      ASSERT_TRUE(Sh("cd " + Q(dir) + " && " + c.prepare));
    }
    // Permission bits do not stop root from reading, so under root the unreadable case cannot fail
    // and is skipped.
    if (std::string(c.name) == "unreadable_source" && ::geteuid() == 0) continue;  // root reads anything
    // An out.wav with known content stands in for an existing target, so the checks can see that a
    // failed run leaves it untouched. The || true lets this step pass even if writing it fails.
    ASSERT_TRUE(Sh("cd " + Q(dir) + " && echo earlier > out.wav || true"));
    // Hashes every file in the folder. Errors for entries that md5sum cannot read, such as
    // locked.wav or the folder.wav directory, are discarded so the output stays comparable.
    const std::string before = ShText("cd " + Q(dir) + " && md5sum -- * 2>/dev/null");
    const auto namesBefore = Listing(dir);
    const Outcome o = Convert(dir, c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.message);
    EXPECT_EQ(o.out, "");
    // The names must match too, so a half-written target or temporary file left behind fails the
    // case even when every old file is unchanged.
    EXPECT_EQ(Listing(dir), namesBefore);
    EXPECT_EQ(ShText("cd " + Q(dir) + " && md5sum -- * 2>/dev/null"), before);
    // Gives back read, write and search rights, so locked.wav's mode 000 does not block later
    // handling of the folder.
    Sh("chmod -R u+rwx " + Q(dir));
  }
}

// A file whose extension names another format than its content, or none, is read by the
// reader its first bytes call for, tags included; an ID3v2 tag in front of a FLAC stream
// leaves it a FLAC file.
TEST(ConvertCommand, ReadsAFileAsWhatItsContentIs) {
  const std::string dir = FreshTestDir();
  // Each ffmpeg source is a 1 s 44100 Hz sine carrying a non-ASCII title, so tag reading and text
  // encoding are checked together.
  const std::string tone = "-f lavfi -i sine=f=440:d=1:r=44100 -metadata title=Имя";
  ASSERT_TRUE(Sh("cd " + Q(dir) + " && sox -n -r 44100 -c 2 -b 16 plain.wav synth 1 sine 440 && "
                 "ffmpeg -v error " + tone + " -c:a libopus -f ogg opus.ogg && "
                 "ffmpeg -v error " + tone + " -c:a libmp3lame -f mp3 mp3.flac && "
                 "cp plain.wav wav.mp3 && flac -s -o flac.wav plain.wav && cp flac.wav noext && "
                 "ffmpeg -v error " + tone + " -c:a aac -f mp4 mp4.ogg && "
                 "ffmpeg -v error " + tone + " -c:a wmav2 -f asf wma.m4a && "
                 "ffmpeg -v error " + tone + " -c:a libvorbis -f ogg vorbis.opus && "
                 // An ID3v2.3 tag (a 10-byte header, no frames, 6 bytes of padding) before fLaC.
                 "{ printf 'ID3\\3\\0\\0\\0\\0\\0\\6\\0\\0\\0\\0\\0\\0'; cat flac.wav; } > id3.flac"));
  // An empty title marks sources made by sox or the flac tool, which carry no title tag.
  const struct {
    const char* source;
    const char* title;  // what the target's tags say, "" for none
  } cases[] = {{"opus.ogg", "Имя"}, {"mp3.flac", "Имя"}, {"wav.mp3", ""},     {"flac.wav", ""},
               {"noext", ""},       {"mp4.ogg", "Имя"},  {"wma.m4a", "Имя"}, {"vorbis.opus", "Имя"},
               {"id3.flac", ""}};
  std::string sources;
  for (const auto& c : cases) sources += std::string(" ") + c.source;
  // All nine sources convert in one quiet run, one at a time, into out as FLAC. An empty standard
  // error means no source raised even a warning.
  const Outcome o = Convert(dir, "-q -j 1 -f flac -o out" + sources);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // Targets are named by the source's stem with the extension replaced, so opus.ogg becomes
    // opus.flac and noext becomes noext.flac.
    const std::string stem = fs::path(c.source).stem().string();
    const std::string target = dir + "/out/" + stem + ".flac";
    ASSERT_TRUE(fs::exists(target));
    // Each target must decode to within 0.05 s of the 1 s source, whatever codec delays the source
    // format adds.
    EXPECT_NEAR(Duration(target), 1.0, 0.05);
    EXPECT_EQ(Probe(target, "format_tags=title"), c.title);
  }
  // The sources are as they were: reading by content never renames or changes a file.
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"flac.wav", "id3.flac", "mp3.flac", "mp4.ogg", "noext", "opus.ogg",
                                                    "out", "plain.wav", "vorbis.opus", "wav.mp3", "wma.m4a"}));
}


}  // namespace
