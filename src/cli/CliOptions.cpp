#include "CliOptions.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

#include "OutputSettings.h"
#include "TargetFormat.h"

namespace zelvo::cli {

namespace {

bool IsFolder(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

TCliOptions ParseCommandLine(const std::vector<std::string>& Args) {
  TCliOptions o;
  bool optionsEnded = false;
  bool outputSeen = false, outputDirSeen = false;
  auto setOutput = [&](const std::string& value) {
    if (outputSeen) throw EUsageError("--output is given more than once");
    if (value.empty()) throw EUsageError("--output needs a file name");
    outputSeen = true;
    o.Output = value;
  };
  auto setOutputDir = [&](const std::string& value) {
    if (outputDirSeen) throw EUsageError("-o is given more than once");
    if (value.empty()) throw EUsageError("-o needs a folder");
    outputDirSeen = true;
    o.OutputDir = value;
  };

  // The options that take a value: every spelling maps to one handler.
  const std::map<std::string, std::function<void(const std::string&)>> valued = {
      {"--output", setOutput},
      {"--output-dir", setOutputDir},
      {"-o", [&](const std::string& v) {
         // A folder (existing, or written with a trailing "/") is where targets go; any
         // other name is the target of a single source.
         if (!v.empty() && (v.back() == '/' || IsFolder(v))) {
           setOutputDir(v);
         } else {
           setOutput(v);
         }
       }},
      {"-f", [&](const std::string& v) {
         const std::string upper = [&] {
           std::string u = v;
           for (char& c : u)
             if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
           return u;
         }();
         if (!TargetFormatFromText(upper)) throw EUsageError("unknown format " + v + " (mp3, wav, ogg, flac or wma)");
         o.Format = upper;
         o.FormatGiven = true;
       }},
      {"-b", [&](const std::string& v) {
         if (!MP3BitRateFromText(v)) {
           std::string list;
           for (const auto& item : BitRateItems()) list += (list.empty() ? "" : ", ") + item;
           throw EUsageError("bitrate " + v + " is not one of " + list);
         }
         o.BitRate = v;
       }},
      {"-m", [&](const std::string& v) {
         static const std::map<std::string, std::string> modes = {
             {"mono", "Mono"}, {"dual", "Dual"}, {"stereo", "Stereo"}, {"joint", "Joint Stereo"}};
         const auto it = modes.find(Lower(v));
         if (it == modes.end()) throw EUsageError("unknown channel mode " + v + " (mono, dual, stereo or joint)");
         o.Channels = it->second;
       }},
      {"--name", [&](const std::string& v) {
         if (v != "original" && v != "artist-title" && v != "numbered")
           throw EUsageError("unknown naming " + v + " (original, artist-title or numbered)");
         o.Naming = v;
       }},
      {"--on-exist", [&](const std::string& v) {
         if (v != "rename" && v != "skip" && v != "overwrite")
           throw EUsageError("unknown --on-exist choice " + v + " (rename, skip or overwrite)");
         o.OnExist = v;
       }},
      {"-j", [&](const std::string& v) {
         size_t n = 0;
         const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
         if (ec != std::errc() || ptr != v.data() + v.size() || n == 0 || n > 256)
           throw EUsageError("-j needs a number of conversions from 1 to 256, not " + v);
         o.Jobs = n;
       }},
  };
  const std::map<std::string, std::string> aliases = {
      {"--format", "-f"}, {"--bitrate", "-b"}, {"--mode", "-m"}, {"--jobs", "-j"}};

  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      o.Sources.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
    } else if (a == "-h" || a == "--help") {
      o.Help = true;
    } else if (a == "--version") {
      o.Version = true;
    } else if (a == "-r" || a == "--recursive") {
      o.Recursive = true;
    } else if (a == "--next-to-source") {
      o.NextToSource = true;
    } else if (a == "--json") {
      o.Json = true;
    } else {
      // "--opt VALUE", "--opt=VALUE", "-x VALUE" or "-xVALUE".
      std::string name = a, value;
      bool inlineValue = false;
      if (a.rfind("--", 0) == 0) {
        if (const auto eq = a.find('='); eq != std::string::npos) {
          name = a.substr(0, eq);
          value = a.substr(eq + 1);
          inlineValue = true;
        }
      } else if (a.size() > 2) {
        name = a.substr(0, 2);
        value = a.substr(2);
        inlineValue = true;
      }
      if (const auto alias = aliases.find(name); alias != aliases.end()) name = alias->second;
      const auto handler = valued.find(name);
      if (handler == valued.end()) throw EUsageError("unknown option " + a);
      if (!inlineValue) {
        if (i + 1 >= Args.size())
          throw EUsageError(a + (name == "--output" || a == "-o" ? " needs a file name" : " needs a value"));
        value = Args[++i];
      }
      handler->second(value);
    }
  }
  if (o.Help || o.Version) return o;
  if (o.Sources.empty()) throw EUsageError("no source file given");
  if (outputSeen) {
    if (o.Sources.size() > 1) throw EUsageError("--output names the target of a single source");
    if (outputDirSeen || o.NextToSource) throw EUsageError("--output cannot be combined with -o DIR or --next-to-source");
    const auto format = TargetFormatFromPath(o.Output);
    if (!format) throw EUsageError("--output needs a name ending in .mp3, .wav, .ogg, .flac or .wma");
    if (o.FormatGiven && *format != *TargetFormatFromText(o.Format))
      throw EUsageError("-f " + Lower(o.Format) + " does not match the extension of " + o.Output);
    o.Format = TargetFormatText(*format);
    if (o.Naming != "original") throw EUsageError("--name does not apply to --output FILE");
  } else {
    if (outputDirSeen && o.NextToSource) throw EUsageError("-o DIR and --next-to-source exclude each other");
    if (!outputDirSeen) o.NextToSource = true;
  }
  return o;
}

std::string UsageText(const std::string& Program) {
  return "Usage: " + Program + " [OPTIONS] FILE|FOLDER...\n"
         "       " + Program + " [OPTIONS] SOURCE --output TARGET\n"
         "Converts audio files (MP3, WAV, WMA, Ogg Vorbis, FLAC, AAC/MP4) into MP3, WAV, WMA, Ogg Vorbis\n"
         "or FLAC, several at a time. Tags (artist, title, album, genre, year, track) are carried over.\n"
         "\n"
         "Sources:\n"
         "  FILE                 a file to convert\n"
         "  FOLDER               every readable file in the folder\n"
         "                       (.mp3 .wav .wma .ogg .flac .mp4 .m4a .aac)\n"
         "  -r, --recursive      search the folders' subfolders too\n"
         "\n"
         "Target:\n"
         "  -f, --format FMT     mp3 (default), wav, ogg, flac or wma\n"
         "  -b, --bitrate KBPS   32 40 56 64 80 96 112 128 160 192 224 256 320 (default 320);\n"
         "                       for ogg the quality whose nominal bitrate is nearest, for wma\n"
         "                       the codec format whose bitrate is nearest\n"
         "  -m, --mode MODE      MP3 channels: mono, dual, stereo (default) or joint\n"
         "  -o, --output-dir DIR write the targets into DIR (an existing folder); files found in\n"
         "                       a folder's subfolders go into the same subfolders of DIR\n"
         "      --next-to-source write each target beside its source (the default)\n"
         "      --output FILE    the target of a single source; the format follows its extension\n"
         "                       (-o FILE does the same when FILE is not a folder)\n"
         "      --name RULE      original (default): the source's name; artist-title: \"Artist -\n"
         "                       Title\" from the tags; numbered: \"[0] Artist - Title\", ...\n"
         "      --on-exist WHAT  when the target's name is taken: rename (default: \"name (1).mp3\"),\n"
         "                       skip, or overwrite (--output's default). A source is never\n"
         "                       overwritten; an existing file is only replaced by a complete one.\n"
         "\n"
         "Running:\n"
         "  -j, --jobs N         conversions at once (default: the number of cores)\n"
         "      --json           one JSON object per finished file on standard output:\n"
         "                       source, target, status (converted, failed, skipped, stopped),\n"
         "                       error, seconds\n"
         "  -h, --help           show this help\n"
         "      --version        show the version\n"
         "\n"
         "A terminal shows the progress of every running conversion; otherwise one line is\n"
         "written per file. Ctrl-C stops cleanly: unfinished targets are removed.\n"
         "\n"
         "Exit status: 0 every file converted (or skipped), 1 some file failed (the others are\n"
         "done), 2 the command line is wrong, 130 interrupted.\n"
         "\n"
         "Example:\n"
         "  " + Program + " -r -f mp3 -b 192 -m joint -o ~/mp3 ~/Music/flac\n";
}

}  // namespace zelvo::cli
