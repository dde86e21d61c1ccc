/*
 * TCommonTags is a TAuTags with six fixed fields, each reached through a getter and setter pair.
 * Each pair passes its own id string to the base class's GetAsWideString, GetAsString or SetValue,
 * so those ids must stay spelled exactly as the constructor registers them.
 */
#pragma once
#include "AuTags.h"

namespace zelvo {

// Format-neutral fields that every reader fills.
class TCommonTags : public TAuTags {
 public:
  TCommonTags();
  std::string ClassName() const override { return "TCommonTags"; }
  // Create returns a new, separate TCommonTags with only the constructor's registered fields, and
  // ClassName gives the matching name.
  std::unique_ptr<TAuTags> Create() const override { return std::make_unique<TCommonTags>(); }

  std::u16string Title() const { return GetAsWideString("Title"); }
  void SetTitle(const std::u16string& Value) { SetValue("Title", Value); }
  std::u16string Album() const { return GetAsWideString("Album"); }
  void SetAlbum(const std::u16string& Value) { SetValue("Album", Value); }
  std::u16string Artist() const { return GetAsWideString("Artist"); }
  void SetArtist(const std::u16string& Value) { SetValue("Artist", Value); }
  std::u16string Genre() const { return GetAsWideString("Genre"); }
  void SetGenre(const std::u16string& Value) { SetValue("Genre", Value); }
  std::string Year() const { return GetAsString("Year"); }
  void SetYear(const std::string& Value) { SetValue("Year", Value); }
  std::string Track() const { return GetAsString("Track"); }
  void SetTrack(const std::string& Value) { SetValue("Track", Value); }
};

}  // namespace zelvo
