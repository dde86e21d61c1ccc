#pragma once
// The tag transfer step: once a target is complete (and before it gets its name), the
// source's whole property map (every standard and custom key, every value of a key) and its
// pictures are carried onto it, in the target format's own tag form. The writers' own tag
// steps run first; this step completes them and wins where both set a field. What the
// target's format cannot hold is left out and named in the result.
#include <string>
#include <vector>

namespace zelvo {

// The tag form of a target, by its format (the target's file name says nothing: it is
// written under a temporary name).
enum class TTagTarget { ttMP3, ttWMA, ttWAV, ttOGG, ttFLAC, ttOpus };

struct TTagTransferResult {
  // Empty unless saving the target failed (the file may then be damaged); one line with the
  // reason, without the file's name.
  std::string Error;
  // What the target cannot hold: property keys ("ALBUMARTIST", "TRACKTOTAL") and pictures
  // ("PICTURE:Front Cover"), each named once.
  std::vector<std::string> Dropped;
  // Things left out for another reason than the format (a picture over the size limit, a
  // target TagLib cannot read back, which then keeps its writer's own tags).
  std::vector<std::string> Warnings;
};

// Pictures larger than this are left out with a warning (a FLAC metadata block, and so an
// Ogg picture comment made from one, cannot hold more).
inline constexpr size_t kMaxPictureBytes = 16u * 1024 * 1024;

// Reads Source's tags (never changing it) and writes them into Target, a complete file of
// Format. A source TagLib cannot read leaves the target as it is (no error: there is nothing
// to carry). SourceType is the extension of the format the source is read as (".opus"),
// when it is not the one of its name. Not safe to run twice at once on the same target;
// different files are independent.
TTagTransferResult TransferTags(const std::string& Source, const std::string& Target, TTagTarget Format,
                                const std::string& SourceType = {});

}  // namespace zelvo
