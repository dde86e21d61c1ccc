// The fidelity matrix: every source kind that independent tools make (lame, sox, flac,
// oggenc, ffmpeg), converted by zelvo-convert into every target format, then decoded by
// ffmpeg and judged against ffmpeg's decoding of the source: the length (lossless exactly,
// MP3 exactly as long as the WAV target, being gapless; other lossy targets within the
// codecs' delays), each tone in its speaker (the 5.1 source has one tone per channel; MP3
// and WMA targets get the standard stereo downmix), levels within 0.5 dB, lossless paths
// bit-exact, and truncated sources converted as far as they decode, with a warning. One
// batch per target format converts all sources; each cell checks its file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace zelvo::clitest {
namespace {

using testing::RunCommand;

constexpr double kLevel = 0.4;  // every tone's amplitude in the sources

struct Source {
  const char* file;             // in the source folder
  std::vector<int> tones;       // Hz per channel, in WAV channel order
  bool exactLength;             // PCM or FLAC: lossless targets have its frames exactly
  bool bitExact;                // integer PCM: lossless targets hold the same samples
  bool truncated;               // cut short: converted with a warning
};

const std::vector<int> kStereo = {440, 660};
const std::vector<int> kSix = {440, 620, 820, 70, 1100, 1380};  // L R C LFE rL rR

const std::vector<Source>& Sources() {
  static const std::vector<Source> kSources = {
      {"cbr_info.mp3", kStereo, false, false, false},
      {"cbr_bare.mp3", kStereo, false, false, false},
      {"vbr_xing.mp3", kStereo, false, false, false},
      {"vbr_bare.mp3", kStereo, false, false, false},
      {"mono_u8_8k.wav", {440}, true, true, false},
      {"s24_96k.wav", kStereo, true, true, false},
      {"float.wav", kStereo, true, false, false},
      {"six_wav.wav", kSix, true, true, false},
      {"six_flac.flac", kSix, true, true, false},
      {"six_ogg.ogg", kSix, false, false, false},
      {"six_m4a.m4a", kSix, false, false, false},
      {"six_aac.aac", kSix, false, false, false},
      {"six_opus.opus", kSix, false, false, false},
      {"six_alac.m4a", kSix, true, true, false},
      {"s24_alac.m4a", kStereo, true, true, false},
      {"stereo_wma.wma", kStereo, false, false, false},
      {"stereo_m4a.m4a", kStereo, false, false, false},
      {"stereo_aac.aac", kStereo, false, false, false},
      {"stereo_ogg.ogg", kStereo, false, false, false},
      {"stereo_flac.flac", kStereo, true, true, false},
      {"cut_mp3.mp3", kStereo, false, false, true},
      {"cut_wma.wma", kStereo, false, false, true},
      {"cut_flac.flac", kStereo, false, false, true},
      {"cut_m4a.m4a", kStereo, false, false, true},
      {"cut_ogg.ogg", kStereo, false, false, true},
  };
  return kSources;
}

const char* const kTargets[] = {"mp3", "wma", "wav", "ogg", "flac"};

// ---- the fixtures, made once ----

std::string Root() {
  static const std::string root = [] {
    const std::string dir = FreshTestDir();
    std::filesystem::create_directories(dir + "/src");
    std::filesystem::create_directories(dir + "/work");
    const std::string s = Q(dir + "/src") + "/", w = Q(dir + "/work") + "/";
    const std::string tones = " synth 1.5 sine 440 sine 660 vol 0.4";
    const std::string cut = "cut() { head -c $(( $(stat -c %s \"$1\") * 6 / 10 )) \"$1\" > \"$2\"; }; ";
    const std::vector<std::string> steps = {
        // Faint hiss spreads the lossy sources over enough Ogg pages to be cut inside one.
        "sox -n -r 44100 -c 2 -b 16 " + w + "tones.wav" + tones + " && sox -n -r 44100 -c 2 -b 16 " + w +
            "hiss.wav synth 1.5 whitenoise vol 0.02 && sox -m -v 1 " + w + "tones.wav -v 1 " + w + "hiss.wav " + w +
            "base.wav",
        // A loud start makes a bitrate estimate of a bare VBR file much too short.
        "sox -n -r 44100 -c 2 -b 16 " + w + "burst.wav synth 0.3 whitenoise vol 0.5 && "
        "sox -n -r 44100 -c 2 -b 16 " + w + "rest.wav synth 1.7 sine 440 sine 660 vol 0.4 && "
        "sox " + w + "burst.wav " + w + "rest.wav " + w + "noisy.wav",
        "lame --quiet -b 128 " + w + "base.wav " + s + "cbr_info.mp3",
        "lame --quiet -b 128 -t " + w + "base.wav " + s + "cbr_bare.mp3",
        "lame --quiet -V 2 " + w + "noisy.wav " + s + "vbr_xing.mp3",
        "lame --quiet -V 2 -t " + w + "noisy.wav " + s + "vbr_bare.mp3",
        "sox -n -r 8000 -c 1 -b 8 -e unsigned-integer " + s + "mono_u8_8k.wav synth 1.5 sine 440 vol 0.4",
        "sox -n -r 96000 -c 2 -b 24 " + s + "s24_96k.wav" + tones,
        "sox -n -r 44100 -c 2 -b 32 -e floating-point " + s + "float.wav" + tones,
        "sox -n -r 48000 -c 6 -b 16 " + s +
            "six_wav.wav synth 1.5 sine 440 sine 620 sine 820 sine 70 sine 1100 sine 1380 vol 0.4",
        "flac --silent -f " + s + "six_wav.wav -o " + s + "six_flac.flac",
        "oggenc -Q " + s + "six_wav.wav -o " + s + "six_ogg.ogg",
        "ffmpeg -v error -y -i " + s + "six_wav.wav -c:a aac -b:a 384k " + s + "six_m4a.m4a",
        "ffmpeg -v error -y -i " + s + "six_wav.wav -c:a aac -b:a 384k -f adts " + s + "six_aac.aac",
        "opusenc --quiet " + s + "six_wav.wav " + s + "six_opus.opus",
        "ffmpeg -v error -y -i " + s + "six_wav.wav -c:a alac " + s + "six_alac.m4a",
        "ffmpeg -v error -y -i " + s + "s24_96k.wav -c:a alac " + s + "s24_alac.m4a",
        "ffmpeg -v error -y -i " + w + "base.wav -c:a wmav2 -b:a 128k " + s + "stereo_wma.wma",
        "ffmpeg -v error -y -i " + w + "base.wav -c:a aac -b:a 128k -movflags +faststart " + s + "stereo_m4a.m4a",
        "ffmpeg -v error -y -i " + w + "base.wav -c:a aac -b:a 128k -f adts " + s + "stereo_aac.aac",
        "oggenc -Q " + w + "base.wav -o " + s + "stereo_ogg.ogg",
        "flac --silent -f " + w + "base.wav -o " + s + "stereo_flac.flac",
        cut + "cut " + s + "cbr_info.mp3 " + s + "cut_mp3.mp3; for e in wma flac m4a ogg; do cut " + s +
            "stereo_$e.$e " + s + "cut_$e.$e; done",
    };
    for (const std::string& step : steps) EXPECT_TRUE(Sh(step)) << step;
    return dir;
  }();
  return root;
}

// One batch per target format: the JSON result line of each source.
const std::map<std::string, std::string>& Results(const std::string& target) {
  static std::map<std::string, std::map<std::string, std::string>> all;
  auto it = all.find(target);
  if (it != all.end()) return it->second;
  const std::string root = Root();
  std::filesystem::create_directories(root + "/out-" + target);
  const Outcome o = Convert(root, "--json -f " + target + " -o " + Q(root + "/out-" + target) + " src");
  std::map<std::string, std::string> lines;
  size_t at = 0;
  while (at < o.out.size()) {
    const size_t end = o.out.find('\n', at);
    const std::string line = o.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? o.out.size() : end + 1;
    for (const Source& src : Sources())
      if (line.find("\"source\": \"src/" + std::string(src.file) + "\"") != std::string::npos) lines[src.file] = line;
  }
  return all[target] = lines;
}

// ---- decoding and measuring ----

struct Pcm {
  int channels = 0, rate = 0;
  std::vector<float> samples;
  int64_t Frames() const { return channels == 0 ? 0 : static_cast<int64_t>(samples.size()) / channels; }
};

// ffmpeg's decoding of path as raw samples of the given format; FFmpeg 5 cannot decode
// 32-bit FLAC, which the flac tool then decodes for it.
std::string DecodeRaw(const std::string& path, const std::string& format) {
  const std::string tail = " -f " + format + " -c:a pcm_" + format + " - 2>/dev/null";
  std::string raw = RunCommand("ffmpeg -v error -i " + Q(path) + tail);
  if (raw.empty() && path.ends_with(".flac"))
    raw = RunCommand("flac -d -s -c " + Q(path) + " 2>/dev/null | ffmpeg -v error -i -" + tail);
  return raw;
}

Pcm DecodeFloat(const std::string& path) {
  Pcm p;
  p.channels = std::atoi(Probe(path, "stream=channels").c_str());
  p.rate = std::atoi(Probe(path, "stream=sample_rate").c_str());
  const std::string raw = DecodeRaw(path, "f32le");
  p.samples.resize(raw.size() / 4);
  if (!raw.empty()) std::memcpy(p.samples.data(), raw.data(), p.samples.size() * 4);
  return p;
}

std::string DecodeS32(const std::string& path) { return DecodeRaw(path, "s32le"); }

// The amplitude of the tone at Hz in one channel, over the middle half (Hann window).
double ToneAmplitude(const Pcm& p, int channel, double hz) {
  const int64_t frames = p.Frames();
  const int64_t first = frames / 4, count = frames / 2;
  if (count <= 0) return 0;
  double re = 0, im = 0, weight = 0;
  for (int64_t i = 0; i < count; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count));
    const double x = p.samples[static_cast<size_t>((first + i) * p.channels + channel)] * w;
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / p.rate;
    re += x * std::cos(phase);
    im -= x * std::sin(phase);
    weight += w;
  }
  return 2 * std::hypot(re, im) / weight;
}

double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); }

// The gain of source channel k into target channel side (0 left, 1 right) of the standard
// stereo downmix, worked out here on its own: L = L + 0.707 C + 0.707 rL (LFE left out),
// divided by the sum of one side's gains so nothing clips.
double DownmixGain(size_t sourceChannels, size_t k, int side) {
  if (sourceChannels != 6) return 0;
  const double m3 = std::sqrt(0.5), norm = 1 + 2 * m3;
  const double left[6] = {1, 0, m3, 0, m3, 0}, right[6] = {0, 1, m3, 0, 0, m3};
  return (side == 0 ? left[k] : right[k]) / norm;
}

struct Cell {
  const Source* source;
  const char* target;
};

void PrintTo(const Cell& c, std::ostream* os) { *os << c.source->file << " -> " << c.target; }

class Fidelity : public ::testing::TestWithParam<Cell> {};

TEST_P(Fidelity, SameSound) {
  const Source& src = *GetParam().source;
  const std::string target = GetParam().target;
  const std::string root = Root();
  const auto& results = Results(target);
  const auto line = results.find(src.file);
  ASSERT_NE(line, results.end()) << "no result line for " << src.file;
  const bool converted = line->second.find("\"status\": \"converted\"") != std::string::npos;
  ASSERT_TRUE(converted) << line->second;
  const bool warned = line->second.find("\"warning\": \"") != std::string::npos;
  EXPECT_EQ(warned, src.truncated) << line->second;

  const std::string sourcePath = root + "/src/" + src.file;
  const std::string stem = std::filesystem::path(src.file).stem().string();
  const std::string targetPath = root + "/out-" + target + "/" + stem + "." + target;
  const Pcm in = DecodeFloat(sourcePath), out = DecodeFloat(targetPath);
  ASSERT_GT(in.Frames(), 0);
  ASSERT_GT(out.Frames(), 0);

  // Length.
  const bool lossless = target == "wav" || target == "flac";
  const double inSeconds = static_cast<double>(in.Frames()) / in.rate;
  const double outSeconds = static_cast<double>(out.Frames()) / out.rate;
  if (lossless && src.exactLength && in.rate == out.rate) {
    EXPECT_EQ(out.Frames(), in.Frames());
  } else {
    // Encoder delay and padding, decoders' priming handling of lossy sources.
    EXPECT_NEAR(outSeconds, inSeconds, 0.07 + 2304.0 / out.rate) << "frames " << in.Frames() << " -> " << out.Frames();
  }
  if (target == "mp3") {
    // Gapless: LAME's Info frame states the encoder delay and padding, so the MP3 target
    // decodes to exactly the sound the program read, which its WAV target holds (at the
    // MP3's rate when LAME resampled). Measured against the WAV target, not the source:
    // ffmpeg keeps an ADTS file's priming and trims a cut MP3 by its header's padding.
    Results("wav");  // the WAV batch, made once
    const Pcm wav = DecodeFloat(root + "/out-wav/" + stem + ".wav");
    ASSERT_GT(wav.Frames(), 0);
    if (wav.rate == out.rate) {
      EXPECT_EQ(out.Frames(), wav.Frames()) << "the WAV target's length";
    } else {
      const double expected = static_cast<double>(wav.Frames()) * out.rate / wav.rate;
      EXPECT_NEAR(static_cast<double>(out.Frames()), expected, 1.0) << "the WAV target's length, resampled";
    }
  }
  if (lossless && src.bitExact && in.rate == out.rate && in.channels == out.channels) {
    EXPECT_TRUE(DecodeS32(sourcePath) == DecodeS32(targetPath)) << "not bit-exact";
  }

  // Each tone in its speaker, at its level.
  const size_t n = src.tones.size();
  const bool downmix = n > 2 && out.channels == 2;
  ASSERT_TRUE(static_cast<size_t>(out.channels) == n || downmix || (n == 1 && out.channels == 2))
      << n << " -> " << out.channels << " channels";
  for (int c = 0; c < out.channels; ++c) {
    for (size_t k = 0; k < n; ++k) {
      SCOPED_TRACE("target channel " + std::to_string(c) + ", tone " + std::to_string(src.tones[k]) + " Hz");
      // Vorbis codes a 5.1 file's LFE channel coarsely: its 70 Hz tone comes out about 2 dB
      // louder from oggenc's files and the program's alike.
      const bool vorbisLfe = n == 6 && k == 3 && (target == "ogg" || std::string(src.file).ends_with(".ogg"));
      const double tolerance = vorbisLfe ? 2.5 : 0.5;
      const double source = ToneAmplitude(in, static_cast<int>(k), src.tones[k]);
      EXPECT_NEAR(Db(source / kLevel), 0.0, tolerance) << "source level";
      double gain = 0;
      if (downmix) gain = DownmixGain(n, k, c);
      else if (n == 1) gain = 1;
      else gain = static_cast<size_t>(c) == k ? 1 : 0;
      const double got = ToneAmplitude(out, c, src.tones[k]);
      if (gain > 0) {
        EXPECT_NEAR(Db(got / (source * gain)), 0.0, tolerance) << "level";
      } else {
        EXPECT_LT(Db(got / kLevel), -30.0) << "a tone in the wrong speaker";
      }
    }
  }
}

// A VBR MP3 without a Xing or VBRI header has only FFmpeg's bitrate estimate for a length;
// a loud start makes that estimate far too short (about 23 s for these 30 s). The whole
// sound is converted all the same.
TEST(FidelityLength, BareVbrMp3KeepsItsWholeLength) {
  const std::string dir = FreshTestDir();
  ASSERT_TRUE(Sh("cd " + Q(dir) + " && sox -n -r 44100 -c 2 -b 16 a.wav synth 4 whitenoise vol 0.5 && "
                 "sox -n -r 44100 -c 2 -b 16 b.wav synth 26 sine 440 sine 660 vol 0.4 && sox a.wav b.wav long.wav && "
                 "lame --quiet -V 2 -t long.wav long.mp3 && rm a.wav b.wav long.wav"));
  ASSERT_LT(std::atof(Probe(dir + "/long.mp3", "stream=duration").c_str()), 28.0) << "the estimate is no longer short";
  std::filesystem::create_directories(dir + "/out");
  const Outcome o = Convert(dir, "-f wav -o out long.mp3");
  ASSERT_EQ(o.status, 0) << o.err;
  const Pcm in = DecodeFloat(dir + "/long.mp3"), out = DecodeFloat(dir + "/out/long.wav");
  EXPECT_EQ(out.Frames(), in.Frames());
  EXPECT_EQ(Probe(dir + "/out/long.wav", "stream=duration_ts"), std::to_string(in.Frames()));
}

// Headers whose counts lie (an MP3's Xing frame count, a FLAC's total samples, both far
// beyond what a WAV file can hold) are hints too: the real sound converts, with a warning
// that the file ends before its header says.
TEST(FidelityLength, LyingHeaderCountsDoNotRefuse) {
  const std::string dir = FreshTestDir();
  ASSERT_TRUE(Sh("cd " + Q(dir) + " && sox -n -r 44100 -c 2 -b 16 w.wav synth 3 sine 440 sine 660 vol 0.4 && "
                 "lame --quiet -b 128 w.wav xing.mp3 && flac --silent -o total.flac w.wav && python3 -c '\n"
                 "b = bytearray(open(\"xing.mp3\", \"rb\").read())\n"
                 "i = b.find(b\"Info\")\n"
                 "b[i + 8:i + 12] = (0x0FFFFFFF).to_bytes(4, \"big\")\n"
                 "open(\"xing.mp3\", \"wb\").write(b)\n"
                 "f = bytearray(open(\"total.flac\", \"rb\").read())\n"
                 "f[21] |= 0x0F\n"
                 "f[22:26] = b\"\\xff\" * 4\n"
                 "open(\"total.flac\", \"wb\").write(f)'"));
  std::filesystem::create_directories(dir + "/out");
  for (const std::string name : {"xing.mp3", "total.flac"}) {
    SCOPED_TRACE(name);
    const Outcome o = Convert(dir, "-f wav -o out " + name);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.find("too long"), std::string::npos) << o.err;
    const std::string wav = dir + "/out/" + std::filesystem::path(name).stem().string() + ".wav";
    const double seconds = Duration(wav);
    EXPECT_NEAR(seconds, 3.0, 0.1);
    // The header states what was written.
    EXPECT_EQ(Probe(wav, "stream=duration_ts"), std::to_string(DecodeFloat(wav).Frames()));
  }
}

std::vector<Cell> Cells() {
  std::vector<Cell> cells;
  for (const Source& s : Sources())
    for (const char* t : kTargets) cells.push_back({&s, t});
  return cells;
}

INSTANTIATE_TEST_SUITE_P(Matrix, Fidelity, ::testing::ValuesIn(Cells()), [](const auto& info) {
  std::string name = std::string(info.param.source->file) + "_to_" + info.param.target;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

}  // namespace
}  // namespace zelvo::clitest
