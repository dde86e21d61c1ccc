/*
 * Turns command-line words into a TCliOptions and writes the help text. Parsing runs getopt_long
 * over a copy of the arguments. A flag sets its field directly, while an option with a value is
 * mapped through handlerOf to its spelling and from there to the handler in valued, which checks
 * the value and stores it. After the loop, the remaining words become the sources and the options
 * are checked against each other: the --output rules, -o DIR against --next-to-source, the format
 * against the extension, and the bitrate against the format's range. Any problem ends the parse
 * with an EUsageError carrying its message. The help lists formats, extensions and bitrates from
 * the format tables.
 */
#include "CliOptions.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <mutex>


namespace zelvo::cli {

namespace {

// True only for a path stat reaches and finds to be a folder. A name that does not exist yet is
// not one, which -o relies on.
bool IsFolder(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Changes ASCII letters only; other bytes, including those of UTF-8 sequences, pass unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// "a, b or c".
std::string ChoiceList(const std::vector<std::string>& Items) {
  // One item gives just that item, two give "a or b", and none gives an empty string.
  std::string list;
  for (size_t i = 0; i < Items.size(); ++i)
    list += (i == 0 ? "" : i + 1 == Items.size() ? " or " : ", ") + Items[i];
  return list;
}

// "mp3, wav, wma, ogg or flac".
std::string TargetFormatChoices() {
  // Names are lowered, as messages and the help print them.
  std::vector<std::string> names;
  for (const TFormatDescriptor* f : TargetFormats()) names.push_back(Lower(f->Name));
  return ChoiceList(names);
}

// ".mp3, .wav, .wma, .ogg or .flac".
std::string TargetExtensionChoices() {
  std::vector<std::string> extensions;
  // Extensions are used as the format table holds them, without lowering.
  for (const TFormatDescriptor* f : TargetFormats()) extensions.push_back(f->TargetExtension);
  return ChoiceList(extensions);
}

// "MP3, WAV, WMA, OGG, FLAC" and so on: the names of the formats read, or written.
std::string FormatNames(bool Written) {
  // Keeps the table's case and joins with commas only, with no "or". Written picks the formats
  // that write instead of those that read.
  std::string list;
  for (const TFormatDescriptor* f : Formats())
    if (Written ? f->Writes() : f->Reads()) list += (list.empty() ? "" : ", ") + f->Name;
  return list;
}

}  // namespace

// Ends at the first problem with an EUsageError. The checks after the loop run in a fixed order,
// so with several conflicts only the first is reported.
TCliOptions ParseCommandLine(const std::vector<std::string>& Args) {
  TCliOptions o;
  // Whether each output style was named decides after the loop between --output's rules and the
  // folder default.
  bool outputSeen = false, outputDirSeen = false;
  std::string bitRateGiven;  // -b as written, checked once the target format is known
  auto setOutput = [&](const std::string& value) {
    // -o FILE and --output both land here, so "-o a.mp3 --output b.mp3" is caught as a repeat.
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
         // A name with an audio target's extension (and not an existing folder) is the target
         // of a single source; any other name is the folder targets go into.
         if (!v.empty() && v.back() != '/' && !IsFolder(v) && TargetFormatForPath(v) != nullptr) {
           // Example: "-o song.flac" names a single target when song.flac is not a folder. "-o
           // out/", or an existing folder with such a name, goes to setOutputDir.
           setOutput(v);
         } else {
           setOutputDir(v);
         }
       }},
      {"-f", [&](const std::string& v) {
         // FormatGiven records an explicit -f, so a later --output extension can be checked
         // against it.
         o.Format = TargetFormatByName(v);
         if (o.Format == nullptr) throw EUsageError("unknown format " + v + " (" + TargetFormatChoices() + ")");
         o.FormatGiven = true;
       }},
      {"-b", [&](const std::string& given) {
         // "192", "192k", "192K" and "192kbps" all say 192 kbit/s.
         std::string v = given;
         // Only the first matching unit is removed, and only when something is left before it. "k"
         // alone stays whole and fails the number check.
         for (const std::string unit : {"kbps", "k", "K"}) {
           if (v.size() > unit.size() && v.compare(v.size() - unit.size(), unit.size(), unit) == 0) {
             v.erase(v.size() - unit.size());
             break;
           }
         }
         unsigned kbps = 0;
         // from_chars has to use the whole remainder, so "192x" fails, and zero is refused. The
         // range of each format is checked after the loop, once the format is known.
         const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), kbps);
         if (ec != std::errc() || ptr != v.data() + v.size() || kbps == 0)
           throw EUsageError("bitrate " + given + " is not a number of kbit/s");
         o.BitRateKbps = kbps;
         // The text as typed is kept both to know that -b was given and to quote it in the range
         // error.
         bitRateGiven = given;
       }},
      {"-m", [&](const std::string& v) {
         static const std::map<std::string, TChannelMode> modes = {{"mono", TChannelMode::cmMono},
                                                                   {"dual", TChannelMode::cmDual},
                                                                   {"stereo", TChannelMode::cmStereo},
                                                                   {"joint", TChannelMode::cmJointStereo}};
         // The mode is matched without regard to case ("Joint" works), while --name, --on-exist
         // and --tags take only the exact words.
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
      {"--tags", [&](const std::string& v) {
         if (v == "all") o.Tags = TTagCopy::tcAll;
         else if (v == "basic") o.Tags = TTagCopy::tcBasic;
         else if (v == "none") o.Tags = TTagCopy::tcNone;
         else throw EUsageError("unknown --tags choice " + v + " (all, basic or none)");
       }},
      {"-j", [&](const std::string& v) {
         size_t n = 0;
         const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
         // Example: "-j 8" gives 8, while "0", "300" and "4x" are refused.
         if (ec != std::errc() || ptr != v.data() + v.size() || n == 0 || n > 256)
           throw EUsageError("-j needs a number of conversions from 1 to 256, not " + v);
         o.Jobs = n;
       }},
      {"--shard", [&](const std::string& v) {
         // "K/N": the K-th of N parts, K from 1.
         const auto slash = v.find('/');
         size_t k = 0, n = 0;
         const char* end = v.data() + v.size();
         bool ok = slash != std::string::npos;
         if (ok) {
           // Both halves have to be entirely digits: "2/5" gives K=2 and N=5, while "0/5", "6/5",
           // "2/" and "/5" are refused, since an empty half fails from_chars.
           const auto [kEnd, kError] = std::from_chars(v.data(), v.data() + slash, k);
           const auto [nEnd, nError] = std::from_chars(v.data() + slash + 1, end, n);
           ok = kError == std::errc() && kEnd == v.data() + slash && nError == std::errc() && nEnd == end &&
                n >= 1 && n <= 1000000 && k >= 1 && k <= n;
         }
         if (!ok) throw EUsageError("--shard needs K/N with 1 <= K <= N, not " + v);
         o.ShardIndex = k;
         o.ShardCount = n;
       }},
  };
  // getopt_long: the C library's parser, with the usual conventions: grouped short options
  // ("-rj2"), "-xVALUE", "--opt=VALUE", options after the sources, and "--" ending them.
  enum : int { kOutput = 1000, kOutputDir, kNextToSource, kName, kOnExist, kTags, kJson, kDryRun, kShard, kVersion };
  // A long option maps to its short letter when it has one, otherwise to a code from 1000, beyond
  // any character, so the switch and handlerOf can tell them apart.
  static const option kLongOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {"recursive", no_argument, nullptr, 'r'},
      {"quiet", no_argument, nullptr, 'q'},
      {"format", required_argument, nullptr, 'f'},
      {"bitrate", required_argument, nullptr, 'b'},
      {"mode", required_argument, nullptr, 'm'},
      {"jobs", required_argument, nullptr, 'j'},
      {"output", required_argument, nullptr, kOutput},
      {"output-dir", required_argument, nullptr, kOutputDir},
      {"next-to-source", no_argument, nullptr, kNextToSource},
      {"name", required_argument, nullptr, kName},
      {"on-exist", required_argument, nullptr, kOnExist},
      {"tags", required_argument, nullptr, kTags},
      {"json", no_argument, nullptr, kJson},
      {"dry-run", no_argument, nullptr, kDryRun},
      {"shard", required_argument, nullptr, kShard},
      {nullptr, 0, nullptr, 0},
  };
  // The handler of each option that takes a value, and the long name of those without a
  // short one (for messages).
  const std::map<int, std::string> handlerOf = {
      {'f', "-f"},          {'b', "-b"},       {'m', "-m"},
      {'j', "-j"},          {'o', "-o"},       {kOutput, "--output"},
      {kOutputDir, "--output-dir"}, {kName, "--name"}, {kOnExist, "--on-exist"},
      {kTags, "--tags"},            {kShard, "--shard"},
  };

  // getopt keeps its place in the C library's globals: one parse at a time.
  static std::mutex parsing;
  // Held until return or throw, so a parse that throws halfway still releases it.
  const std::lock_guard<std::mutex> lock(parsing);
  // getopt skips argv[0], so a program name goes first. The argv pointers below point into these
  // strings, which stay alive in words.
  std::vector<std::string> words{"zelvo-convert"};
  words.insert(words.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  // getopt_long takes non-const pointers because GNU getopt reorders them, moving the sources
  // behind the options. That is how options may follow the sources.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  optind = 0;  // 0: start afresh (GNU)
  opterr = 0;  // the messages below instead of getopt's own
  // The leading ':' makes a missing value return ':' instead of '?', so each error gets its own
  // message.
  for (int c; (c = getopt_long(argc, argv.data(), ":hrqf:b:m:j:o:", kLongOptions, nullptr)) != -1;) {
    switch (c) {
      case 'h': o.Help = true; break;
      case kVersion: o.Version = true; break;
      case 'r': o.Recursive = true; break;
      case 'q': o.Quiet = true; break;
      case kNextToSource: o.NextToSource = true; break;
      case kJson: o.Json = true; break;
      case kDryRun: o.DryRun = true; break;
      case '?': {  // an unknown short option's letter, or an unknown long option's word
        // For an unknown long option optopt is 0, and the word is the argument just read. "=VALUE"
        // is cut, so "--colour=red" reports "--colour".
        const std::string word = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
        throw EUsageError("unknown option " + word.substr(0, word.find('=')));
      }
      case ':': {  // an option without its value
        // A short option reports its letter. A long one's code, from 1000 up, goes through
        // handlerOf to its long name.
        const std::string word = optopt < 256 ? std::string("-") + static_cast<char>(optopt) : handlerOf.at(optopt);
        throw EUsageError(word + (word == "--output" || word == "-o" ? " needs a file name" : " needs a value"));
      }
      default:
        // The code is mapped to its spelling and that spelling's handler gets the value, so -o
        // still chooses between file and folder while --output-dir always means a folder.
        valued.at(handlerOf.at(c))(optarg != nullptr ? optarg : "");
    }
  }
  // After the reordering, the non-option words lie from optind on, in the order given.
  for (int i = optind; i < argc; ++i) o.Sources.emplace_back(argv[i]);
  // Help and version skip every check below, so "--help" works with no source.
  if (o.Help || o.Version) return o;
  if (o.Sources.empty()) throw EUsageError("no source file given");
  if (o.Quiet && o.Json) throw EUsageError("--quiet and --json exclude each other");
  if (outputSeen) {
    // --output is a single target: it takes one source and no folder choice, and its format comes
    // from its extension, overriding the default or -f.
    if (o.Sources.size() > 1) throw EUsageError("--output names the target of a single source");
    if (outputDirSeen || o.NextToSource) throw EUsageError("--output cannot be combined with -o DIR or --next-to-source");
    const TFormatDescriptor* format = TargetFormatForPath(o.Output);
    if (format == nullptr) throw EUsageError("--output needs a name ending in " + TargetExtensionChoices());
    // -f naming a format other than the one the extension gives is refused rather than silently
    // overridden.
    if (o.FormatGiven && format != o.Format)
      throw EUsageError("-f " + Lower(o.Format->Name) + " does not match the extension of " + o.Output);
    o.Format = format;
    // A naming rule makes target names, and --output has already fixed the name.
    if (o.Naming != TNamingRule::nrOriginal) throw EUsageError("--name does not apply to --output FILE");
  } else {
    if (outputDirSeen && o.NextToSource) throw EUsageError("-o DIR and --next-to-source exclude each other");
    // With neither -o DIR nor --output, targets go beside their sources.
    if (!outputDirSeen) o.NextToSource = true;
  }
  // A format without a bitrate (wav, flac) leaves it unused.
  if (!bitRateGiven.empty() && o.Format->UsesBitRate && !o.Format->BitRates.Contains(o.BitRateKbps))
    throw EUsageError("bitrate " + bitRateGiven + " is out of range: " + Lower(o.Format->Name) + " accepts " +
                      o.Format->BitRates.Text());
  return o;
}

// The lists of formats, extensions and bitrates come from the format tables, so the help follows
// them.
std::string UsageText(const std::string& Program) {
  return "Usage: " + Program + " [OPTIONS] FILE|FOLDER...\n"
         "       " + Program + " [OPTIONS] SOURCE --output TARGET\n"
         "Converts audio files (" + FormatNames(false) + ")\n"
         "into " + FormatNames(true) + ", several at a time. Tags and pictures are carried over as far\n"
         "as the target holds them.\n"
         "\n"
         "Sources:\n"
         "  FILE                 a file to convert\n"
         "  FOLDER               every readable file in the folder\n"
         "                       (" + [] {
           // The readable extensions, separated by spaces.
           std::string list;
           for (const std::string& ext : ReadableExtensions()) list += (list.empty() ? "" : " ") + ext;
           return list;
         }() + ")\n"
         "  -r, --recursive      search the folders' subfolders too\n"
         "\n"
         "Target:\n"
         "  -f, --format FMT     " + TargetFormatChoices() + " (default: " + Lower(DefaultTargetFormat().Name) + ")\n"
         "  -b, --bitrate KBPS   kbit/s (default 320), as the target format accepts:\n" + [] {
           // One indented line for each format that takes a bitrate, with the range its BitRates
           // text gives.
           std::string list;
           for (const TFormatDescriptor* f : TargetFormats())
             if (f->UsesBitRate) list += "                       " + Lower(f->Name) + " " + f->BitRates.Text() + "\n";
           return list;
         }() +
         "                       (for ogg the quality whose nominal bitrate is nearest, for wma\n"
         "                       the codec format whose bitrate is nearest)\n"
         "  -m, --mode MODE      MP3 channels: mono, dual, stereo (default) or joint\n"
         "  -o, --output-dir DIR write the targets into DIR (made with its parents when missing);\n"
         "                       files found in a folder's subfolders go into the same subfolders\n"
         "                       of DIR; with several sources, each FOLDER's files go into a\n"
         "                       folder of its name in DIR\n"
         "      --next-to-source write each target beside its source (the default)\n"
         "      --output FILE    the target of a single source; the format follows its extension\n"
         "                       (-o FILE does the same when FILE ends in an audio target's\n"
         "                       extension and is not a folder)\n"
         "      --name RULE      original (default): the source's name; artist-title: \"Artist -\n"
         "                       Title\" from the tags; numbered: \"[0] Artist - Title\", ...\n"
         "      --on-exist WHAT  when the target's name is taken: rename (default: \"name (1).mp3\"),\n"
         "                       skip, or overwrite (--output's default). A source is never\n"
         "                       overwritten; an existing file is only replaced by a complete one.\n"
         "      --tags WHICH     all (default): every tag and picture the target's format can\n"
         "                       hold; basic: artist, title, album, genre, year and track; none\n"
         "\n"
         "Running:\n"
         "  -j, --jobs N         conversions at once (default: the number of cores)\n"
         "  -q, --quiet          print errors only\n"
         "      --dry-run        list each source and its target name; convert nothing\n"
         "      --shard K/N      convert only the K-th of N parts of the sources (K from 1); the\n"
         "                       parts of all K together are the whole batch, each file once\n"
         "      --json           one JSON object per finished file on standard output:\n"
         "                       index (the source's place in the batch, from 0), source,\n"
         "                       target, status (converted, failed, skipped, stopped), error,\n"
         "                       warning, seconds, dropped (the tags and pictures the target's\n"
         "                       format cannot hold)\n"
         "  -h, --help           show this help\n"
         "      --version        show the version\n"
         "\n"
         "A terminal shows the progress of every running conversion; otherwise one line is\n"
         "written per file. Ctrl-C stops cleanly: unfinished targets are removed.\n"
         "\n"
         "Exit status: 0 every file converted (or skipped), 1 some file failed (the others are\n"
         "done), 2 the command line is wrong, 130 interrupted.\n"
         "\n"
         "Options may follow the sources; \"--\" ends them. Short options group (-rj2), and a\n"
         "bitrate may carry its unit (-b 192k). Relative names mean the current folder.\n"
         "\n"
         "Example:\n"
         "  " + Program + " -r -f mp3 -b 192k -m joint -o ~/mp3 ~/Music/flac\n";
}

}  // namespace zelvo::cli
