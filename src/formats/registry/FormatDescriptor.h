#pragma once
// What the program knows about one file format, in one place: its name, the extensions it
// reads and writes, how its reader and writer are made and set up for a file, how the
// common tags map onto its own tag form, and which run-time libraries it needs. Each format
// folder describes its format with one of these; the run, the window, the preview and the
// command line learn every format from the list of them (src/run/FormatRegistry).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Au_Classes.h"
#include "FileKind.h"
#include "TagTransfer.h"
#include "TaggedEndpoints.h"

namespace zelvo {

// How a two-channel target's channels are coded (the channel list; MP3 only so far).
enum class TChannelMode { cmMono, cmDual, cmStereo, cmJointStereo };

// What the format controls give a writer for one file.
struct TOutputSettings {
  unsigned BitRateKbps = 320;  // an item of the bitrate list
  TChannelMode Channels = TChannelMode::cmStereo;
};

// The bitrates a target format can be asked for, kbit/s, both ends included.
struct TBitRateRange {
  unsigned MinKbps = 0, MaxKbps = 0;
  bool Contains(unsigned Kbps) const { return Kbps >= MinKbps && Kbps <= MaxKbps; }
  // "6–510 kbit/s".
  std::string Text() const;
};

// A run-time library a format loads, and how to load it: Check loads it when it is not
// loaded yet and returns "" or the one-line reason ("<soname> library could not be loaded.").
struct TLibraryNeed {
  std::string SoName;
  std::function<std::string()> Check;
};

struct TFormatDescriptor {
  // The format list's item and the command line's -f (in lower case): "MP3", "FLAC".
  std::string Name;
  // Source extensions the reader takes, lower-case with the point; the first one stands for
  // the format in the open dialog. Empty: the format is not read.
  std::vector<std::string> SourceExtensions;
  // What a file's first bytes say (FileKindOf) when the reader takes it. A file whose
  // extension names another format, or none, is read by the format its content names:
  // an Opus stream saved as ".ogg", an MP3 saved as ".flac".
  std::vector<TFileKind> ContentKinds;
  // The extension a target gets; empty: the format is not written.
  std::string TargetExtension;

  // The reader and the writer as a component set holds them, with their fixed settings;
  // ReaderName and WriterName are the components' names ("MP3In1", "MP3Out1").
  std::string ReaderName;
  std::function<std::unique_ptr<TAuTaggedFileIn>()> MakeReader;
  std::string WriterName;
  std::function<std::unique_ptr<TAuFileOut>()> MakeWriter;

  // Whether the bitrate and the channel lists apply to a target of this format.
  bool UsesBitRate = false;
  bool UsesChannelMode = false;
  // The bitrates the command line takes for a target of this format (when UsesBitRate); the
  // window's bitrate list lies inside every format's range.
  TBitRateRange BitRates;
  // The most channels a target holds (0: as many as the source has). A source with more
  // reaches a two-channel target through the standard stereo downmix.
  unsigned MaxTargetChannels = 0;
  // Sets Writer (made by MakeWriter) up for one file; Source is the opened source. Raises
  // EAuException with a one-line reason for a setting the format cannot take.
  std::function<void(TAuFileOut& Writer, const TOutputSettings& Settings, TAuFileIn& Source)> Configure;
  // Replaces the writer's tag sets by the source's common tags in the format's own form.
  std::function<void(TAuFileOut& Writer, const TCommonTags& Tags)> CopyTags;
  // The tag form in which the tag transfer step carries the source's whole tag set and its
  // pictures onto a finished target; unset: targets keep only what CopyTags gave them.
  std::optional<TTagTarget> TagForm;

  // The libraries reading and writing load, in the order they are loaded.
  std::vector<TLibraryNeed> ReaderLibraries;
  std::vector<TLibraryNeed> WriterLibraries;

  bool Reads() const { return static_cast<bool>(MakeReader); }
  bool Writes() const { return static_cast<bool>(MakeWriter); }
};

// A reader that reads its file once, whole, from the start (as every conversion does).
template <class TReader>
std::unique_ptr<TReader> NewWholeFileReader() {
  auto reader = std::make_unique<TReader>();
  reader->SetLoop(false);
  reader->SetStartSample(0);
  reader->SetEndSample(-1);
  return reader;
}

// A writer a descriptor's MakeWriter made, as its own type.
template <class TWriter>
TWriter& WriterAs(TAuFileOut& Writer) {
  return dynamic_cast<TWriter&>(Writer);
}

// The first library of Needs that cannot be loaded, as its one-line reason; "" when all can.
std::string LibraryProblem(const std::vector<TLibraryNeed>& Needs);

}  // namespace zelvo
