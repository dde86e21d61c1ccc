#pragma once
// The formats the program knows: one description per format (FormatDescriptor.h), each
// given by its own folder and listed once in FormatRegistry.cpp. The run, the window's lists
// and file filters, the preview and the command line all ask here.
#include <string>
#include <string_view>
#include <vector>

#include "FormatDescriptor.h"

namespace zelvo {

// Every format, in the order the window lists them.
const std::vector<const TFormatDescriptor*>& Formats();
// The formats files can be written in: the format list's items, in that order.
const std::vector<const TFormatDescriptor*>& TargetFormats();
// The format list's first item, the one a run starts with.
const TFormatDescriptor& DefaultTargetFormat();

// A target format by its name in any letter case ("FLAC", "flac"); nullptr when none.
const TFormatDescriptor* TargetFormatByName(std::string_view Name);
// The target format a file name asks for by its extension (any letter case).
const TFormatDescriptor* TargetFormatForPath(const std::string& Path);
// The format whose reader takes the path's extension (any letter case); nullptr when none.
const TFormatDescriptor* SourceFormatForPath(const std::string& Path);

// The format whose reader takes the file at Path: the one its extension names when that
// reader takes the file's content (FileKindOfPath), else the readable format whose reader
// does, else the extension's (whose reader then says what is wrong); nullptr when none.
const TFormatDescriptor* SourceFormatFor(const std::string& Path);

// Why files cannot be written in Format right now ("" when they can): a codec library or
// the Windows Media runtime that cannot be loaded.
std::string TargetFormatProblem(const TFormatDescriptor& Format);

// The source extensions the run has a reader for, lower-case with the point.
const std::vector<std::string>& ReadableExtensions();
bool IsReadableExtension(const std::string& LowerExtension);

// The window's bitrate list, kbit/s: 32 .. 320 (inside every format's BitRates).
const std::vector<unsigned>& OfferedBitRates();

}  // namespace zelvo
