#pragma once
#include "Au_Classes.h"
#include "Au_Tags.h"

namespace zelvo {

// A file reader that owns tag sets: CommonTags for everyone, the family sets for the
// readers derived from it. The sets live as long as the component; their values stay from
// one file to the next unless the reader clears them.
class TAuTaggedFileIn : public TAuFileIn {
 public:
  explicit TAuTaggedFileIn(TComponent* AOwner = nullptr) : TAuFileIn(AOwner) {}

  TCommonTags& CommonTags() { return FCommonTags; }
  const TCommonTags& CommonTags() const { return FCommonTags; }
  TId3v1Tags& Id3v1Tags() { return FId3v1Tags; }
  const TId3v1Tags& Id3v1Tags() const { return FId3v1Tags; }
  TId3v2Tags& Id3v2Tags() { return FId3v2Tags; }
  const TId3v2Tags& Id3v2Tags() const { return FId3v2Tags; }
  TAPEv2Tags& APEv2Tags() { return FAPEv2Tags; }
  const TAPEv2Tags& APEv2Tags() const { return FAPEv2Tags; }

 protected:
  // Created in this order after the base, freed before the base is destroyed.
  TId3v1Tags FId3v1Tags;
  TId3v2Tags FId3v2Tags;
  TAPEv2Tags FAPEv2Tags;
  TCommonTags FCommonTags;
};

// A file writer that owns the tag sets it writes. Setting a set copies its values into the
// owned one (Assign); the owned set is what the writer uses.
class TAuTaggedFileOut : public TAuFileOut {
 public:
  explicit TAuTaggedFileOut(TComponent* AOwner = nullptr) : TAuFileOut(AOwner) {}

  TId3v1Tags& Id3v1Tags() { return FId3v1Tags; }
  const TId3v1Tags& Id3v1Tags() const { return FId3v1Tags; }
  void SetId3v1Tags(const TAuTags& Value) { FId3v1Tags.Assign(Value); }
  TId3v2Tags& Id3v2Tags() { return FId3v2Tags; }
  const TId3v2Tags& Id3v2Tags() const { return FId3v2Tags; }
  void SetId3v2Tags(const TAuTags& Value) { FId3v2Tags.Assign(Value); }
  TAPEv2Tags& APEv2Tags() { return FAPEv2Tags; }
  const TAPEv2Tags& APEv2Tags() const { return FAPEv2Tags; }
  void SetAPEv2Tags(const TAuTags& Value) { FAPEv2Tags.Assign(Value); }

 protected:
  TId3v1Tags FId3v1Tags;
  TId3v2Tags FId3v2Tags;
  TAPEv2Tags FAPEv2Tags;
};

}  // namespace zelvo
