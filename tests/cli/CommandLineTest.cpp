// zelvo-convert's command-line conventions and batch planning: grouped options, units, "--",
// the output folder made on demand, one folder per folder argument, --quiet, --dry-run, the
// hint at -r and the batch index of JSON lines. ffprobe judges the targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace zelvo::clitest;
namespace fs = std::filesystem;

void Tone(const std::string& path, double seconds = 0.3) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(path) + " synth " + std::to_string(seconds) + " sine 440"));
}

std::vector<std::string> FileTree(const std::string& dir) {
  std::vector<std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

// Grouped short options, a value joined to its option, a bitrate with its unit, options after
// the sources and "--" before a source whose name starts with "-".
TEST(CommandLine, UsualConventionsAreUnderstood) {
  const std::string dir = FreshTestDir();
  Tone(dir + "/lib/sub/a.wav");
  Tone(dir + "/-dash.wav");
  const Outcome grouped = Convert(dir, "-rj1 lib -b 192k -fmp3 -o out");
  EXPECT_EQ(grouped.status, 0) << grouped.err;
  EXPECT_EQ(ShText("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 " + Q(dir + "/out/sub/a.mp3")), "192000\n");
  const Outcome dashed = Convert(dir, "-f wav -o out -- -dash.wav");
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_TRUE(fs::exists(dir + "/out/-dash.wav"));
}

// -b takes what the target's format accepts, whichever way the format is chosen: a number
// inside its range converts (ffprobe reads the rate the encoder settled on), one outside is
// refused with the range; a format without a bitrate leaves it unused.
TEST(CommandLine, EachTargetFormatTakesItsOwnBitrates) {
  struct TCase {
    const char* Args;      // before the source
    const char* Refusal;   // the line after "zelvo-convert: bitrate ", or "" when accepted
    const char* Target;    // a target whose stream bitrate ffprobe reads ("" for none)
    const char* BitRate;   // what it reads
  };
  const TCase cases[] = {
      {"-f mp3 -b 8 -o mp3-8", "", "mp3-8/in.mp3", "8000"},
      {"-f mp3 -b 320k -o mp3-320", "", "mp3-320/in.mp3", "320000"},
      {"-f mp3 -b 7", "7 is out of range: mp3 accepts 8\u2013320 kbit/s", "", ""},
      {"-b 321", "321 is out of range: mp3 accepts 8\u2013320 kbit/s", "", ""},
      {"-f opus -b 6 -o opus-6", "", "", ""},
      {"-f opus -b 510 -o opus-510", "", "", ""},
      {"-f opus -b 5", "5 is out of range: opus accepts 6\u2013510 kbit/s", "", ""},
      {"-b 511 --output x.opus", "511 is out of range: opus accepts 6\u2013510 kbit/s", "", ""},
      {"-f ogg -b 500 -o ogg-500", "", "ogg-500/in.ogg", "499821"},
      {"-f ogg -b 501", "501 is out of range: ogg accepts 8\u2013500 kbit/s", "", ""},
      {"-f wma -b 24 -o wma-24", "", "wma-24/in.wma", "23944"},
      {"-f wma -b 330", "330 is out of range: wma accepts 24\u2013320 kbit/s", "", ""},
      {"-f flac -b 999 -o flac", "", "", ""},
      {"-b 0", "0 is not a number of kbit/s", "", ""},
      {"-b 192M", "192M is not a number of kbit/s", "", ""},
  };
  const std::string dir = FreshTestDir();
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 " + Q(dir + "/in.wav") + " synth 0.5 whitenoise vol 0.5"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args);
    const Outcome o = Convert(dir, std::string(c.Args) + " -q in.wav");
    if (*c.Refusal != '\0') {
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.err, "zelvo-convert: bitrate " + std::string(c.Refusal) + "\nTry 'zelvo-convert --help'.\n");
      continue;
    }
    EXPECT_EQ(o.status, 0) << o.err;
    if (*c.Target != '\0') {
      EXPECT_EQ(ShText("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 " + Q(dir + "/" + c.Target)),
                std::string(c.BitRate) + "\n");
    }
  }
  // Opus's ends reach the encoder: the 6 kbit/s file is a fraction of the 510 kbit/s one.
  EXPECT_LT(fs::file_size(dir + "/opus-6/in.opus") * 10, fs::file_size(dir + "/opus-510/in.opus"));
  EXPECT_EQ(FileTree(dir + "/flac"), (std::vector<std::string>{"in.flac"}));
}

// -o NAME without an audio extension is a folder, made with its parents; "out/" adds no
// second slash to the names; several folder arguments each keep their own folder.
TEST(CommandLine, OutputFolderIsMadeAndEachFolderArgumentKeepsItsName) {
  const std::string dir = FreshTestDir();
  Tone(dir + "/A/01 - Intro.wav");
  Tone(dir + "/B/01 - Intro.wav");
  Tone(dir + "/B/cd2/02.wav");
  const Outcome made = Convert(dir, "-f wav --json -o new/deeper A/");
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("\"target\": \"new/deeper/01 - Intro.wav\""), std::string::npos) << made.out;
  EXPECT_EQ(made.out.find("//"), std::string::npos) << made.out;

  for (const char* jobs : {"1", "4"}) {
    const std::string out = std::string("out") + jobs;
    const Outcome o = Convert(dir, std::string("-r -f wav -j ") + jobs + " -o " + out + " A B");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(FileTree(dir + "/" + out),
              (std::vector<std::string>{"A/01 - Intro.wav", "B/01 - Intro.wav", "B/cd2/02.wav"}));
  }
}

// Names are chosen in the order of the sources before anything converts: three sources that
// want one name get it, "(1)" and "(2)" in their sorted order, however many run at once.
TEST(CommandLine, TargetNamesFollowTheSourcesOrderNotTiming) {
  const std::string dir = FreshTestDir();
  Tone(dir + "/lib/a.wav", 0.9);
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 " + Q(dir + "/lib/a.flac") + " synth 0.3 sine 300"));
  ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 " + Q(dir + "/lib/a.ogg") + " synth 0.6 sine 500"));
  for (const char* jobs : {"1", "3"}) {
    const std::string out = dir + "/out" + jobs;
    const Outcome o = Convert(dir, std::string("-q -f wav -j ") + jobs + " -o out" + jobs + " lib");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NEAR(Duration(out + "/a.wav"), 0.3, 0.05) << jobs;      // lib/a.flac
    EXPECT_NEAR(Duration(out + "/a (1).wav"), 0.6, 0.05) << jobs;  // lib/a.ogg
    EXPECT_NEAR(Duration(out + "/a (2).wav"), 0.9, 0.05) << jobs;  // lib/a.wav
  }
  const Outcome dry = Convert(dir, "--dry-run -f wav -o fresh lib");
  EXPECT_EQ(dry.out, "lib/a.flac -> fresh/a.wav\nlib/a.ogg -> fresh/a (1).wav\nlib/a.wav -> fresh/a (2).wav\n");
}

// --quiet prints only errors; --dry-run lists the targets (an existing name renamed as the
// run would) and writes nothing, not even the output folder.
TEST(CommandLine, QuietAndDryRun) {
  const std::string dir = FreshTestDir();
  Tone(dir + "/lib/a.wav");
  Tone(dir + "/lib/b.wav");
  ASSERT_TRUE(Sh("echo x > " + Q(dir + "/lib/c.wav")));
  const Outcome quiet = Convert(dir, "-q -f flac -o q lib");
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "zelvo-convert: lib/c.wav: not a WAV file this program can decode\n");
  EXPECT_EQ(FileTree(dir + "/q"), (std::vector<std::string>{"a.flac", "b.flac"}));

  const Outcome dry = Convert(dir, "--dry-run -f flac -o q lib");
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "lib/a.wav -> q/a (1).flac\nlib/b.wav -> q/b (1).flac\nlib/c.wav -> q/c.flac\n");
  const Outcome dryNew = Convert(dir, "--dry-run --on-exist skip -f mp3 -o none lib/a.wav lib/b.wav");
  EXPECT_EQ(dryNew.out, "lib/a.wav -> none/a.mp3\nlib/b.wav -> none/b.mp3\n");
  EXPECT_FALSE(fs::exists(dir + "/none"));
  EXPECT_EQ(FileTree(dir + "/q"), (std::vector<std::string>{"a.flac", "b.flac"}));
}

// A folder of folders without -r says where the files are; JSON lines carry each source's
// place in the batch.
TEST(CommandLine, SubfoldersWithoutRecursionAreHintedAndJsonCarriesTheIndex) {
  const std::string dir = FreshTestDir();
  Tone(dir + "/lib/cd1/a.wav");
  Tone(dir + "/lib/cd2/b.wav");
  const Outcome flat = Convert(dir, "-f wav -o out lib");
  EXPECT_EQ(flat.status, 0);
  EXPECT_EQ(flat.err, "zelvo-convert: no audio files found (there are subfolders: -r searches them too)\n");

  const Outcome json = Convert(dir, "-r -j 2 --json -f wav -o out lib");
  EXPECT_EQ(json.status, 0) << json.err;
  const std::string parsed = ShText("printf '%s' " + Q(json.out) +
                                    " | python3 -c 'import json,sys\n"
                                    "for o in sorted((json.loads(l) for l in sys.stdin), key=lambda o: o[\"index\"]):\n"
                                    "    print(o[\"index\"], o[\"source\"])'");
  EXPECT_EQ(parsed, "0 lib/cd1/a.wav\n1 lib/cd2/b.wav\n");
}

}  // namespace
