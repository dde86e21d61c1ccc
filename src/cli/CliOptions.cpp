#include "CliOptions.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>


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

// "a, b or c".
std::string ChoiceList(const std::vector<std::string>& Items) {
  std::string list;
  for (size_t i = 0; i < Items.size(); ++i)
    list += (i == 0 ? "" : i + 1 == Items.size() ? " or " : ", ") + Items[i];
  return list;
}

// "mp3, wav, wma, ogg or flac".
std::string TargetFormatChoices() {
  std::vector<std::string> names;
  for (const TFormatDescriptor* f : TargetFormats()) names.push_back(Lower(f->Name));
  return ChoiceList(names);
}

// ".mp3, .wav, .wma, .ogg or .flac".
std::string TargetExtensionChoices() {
  std::vector<std::string> extensions;
  for (const TFormatDescriptor* f : TargetFormats()) extensions.push_back(f->TargetExtension);
  return ChoiceList(extensions);
}

// "MP3, WAV, WMA, OGG, FLAC" and so on: the names of the formats read, or written.
std::string FormatNames(bool Written) {
  std::string list;
  for (const TFormatDescriptor* f : Formats())
    if (Written ? f->Writes() : f->Reads()) list += (list.empty() ? "" : ", ") + f->Name;
  return list;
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
         o.Format = TargetFormatByName(v);
         if (o.Format == nullptr) throw EUsageError("unknown format " + v + " (" + TargetFormatChoices() + ")");
         o.FormatGiven = true;
       }},
      {"-b", [&](const std::string& v) {
         unsigned kbps = 0;
         const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), kbps);
         if (ec != std::errc() || ptr != v.data() + v.size() || !IsOfferedBitRate(kbps)) {
           std::string list;
           for (const unsigned item : OfferedBitRates()) list += (list.empty() ? "" : ", ") + std::to_string(item);
           throw EUsageError("bitrate " + v + " is not one of " + list);
         }
         o.BitRateKbps = kbps;
       }},
      {"-m", [&](const std::string& v) {
         static const std::map<std::string, TChannelMode> modes = {{"mono", TChannelMode::cmMono},
                                                                   {"dual", TChannelMode::cmDual},
                                                                   {"stereo", TChannelMode::cmStereo},
                                                                   {"joint", TChannelMode::cmJointStereo}};
         const auto it = modes.find(Lower(v));
         if (it == modes.end()) throw EUsageError("unknown channel mode " + v + " (mono, dual, stereo or joint)");
         o.Channels = it->second;
       }},
      {"--name", [&](const std::string& v) {
         static const std::map<std::string, TNamingRule> rules = {{"original", TNamingRule::nrOriginal},
                                                                  {"artist-title", TNamingRule::nrArtistTitle},
                                                                  {"numbered", TNamingRule::nrNumbered}};
         const auto it = rules.find(v);
         if (it == rules.end()) throw EUsageError("unknown naming " + v + " (original, artist-title or numbered)");
         o.Naming = it->second;
       }},
      {"--on-exist", [&](const std::string& v) {
         static const std::map<std::string, TExistingTarget> rules = {{"rename", TExistingTarget::etRename},
                                                                      {"skip", TExistingTarget::etSkip},
                                                                      {"overwrite", TExistingTarget::etOverwrite}};
         const auto it = rules.find(v);
         if (it == rules.end()) throw EUsageError("unknown --on-exist choice " + v + " (rename, skip or overwrite)");
         o.OnExist = it->second;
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
    const TFormatDescriptor* format = TargetFormatForPath(o.Output);
    if (format == nullptr) throw EUsageError("--output needs a name ending in " + TargetExtensionChoices());
    if (o.FormatGiven && format != o.Format)
      throw EUsageError("-f " + Lower(o.Format->Name) + " does not match the extension of " + o.Output);
    o.Format = format;
    if (o.Naming != TNamingRule::nrOriginal) throw EUsageError("--name does not apply to --output FILE");
  } else {
    if (outputDirSeen && o.NextToSource) throw EUsageError("-o DIR and --next-to-source exclude each other");
    if (!outputDirSeen) o.NextToSource = true;
  }
  return o;
}

std::string UsageText(const std::string& Program) {
  return "Usage: " + Program + " [OPTIONS] FILE|FOLDER...\n"
         "       " + Program + " [OPTIONS] SOURCE --output TARGET\n"
         "Converts audio files (" + FormatNames(false) + ")\n"
         "into " + FormatNames(true) + ", several at a time. Tags (artist, title, album, genre,\n"
         "year, track) are carried over.\n"
         "\n"
         "Sources:\n"
         "  FILE                 a file to convert\n"
         "  FOLDER               every readable file in the folder\n"
         "                       (" + [] {
           std::string list;
           for (const std::string& ext : ReadableExtensions()) list += (list.empty() ? "" : " ") + ext;
           return list;
         }() + ")\n"
         "  -r, --recursive      search the folders' subfolders too\n"
         "\n"
         "Target:\n"
         "  -f, --format FMT     " + TargetFormatChoices() + " (default: " + Lower(DefaultTargetFormat().Name) + ")\n"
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
