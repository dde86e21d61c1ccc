#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Persistent.h"
#include "TagValue.h"

namespace zelvo {

// A tag set: a fixed set of keys, registered by the family's constructor, each mapped to a
// value. Keys are kept sorted and matched without regard to letter case ("ALBUM" finds
// "album"); only values change after construction. Empty() says whether anything was set
// since the last Clear, Changed() whether anything was set or cleared since creation.
// A tag set carries no lock: fill or read it only while no run of its owner is active.
class TAuTags : public TPersistent {
 public:
  TAuTags() = default;
  ~TAuTags() override = default;

  std::string ClassName() const override { return "TAuTags"; }
  // A new, empty set of the same family.
  virtual std::unique_ptr<TAuTags> Create() const { return std::make_unique<TAuTags>(); }

  // Keys in sorted order; an empty text for a position outside 0..IdCount()-1.
  std::string GetId(int Index) const;
  std::string Ids(int Index) const { return GetId(Index); }
  int IdCount() const { return static_cast<int>(FValues.size()); }

  // A copy of the key's value; the empty value for a key that is not registered.
  TTagValue GetValue(std::string_view Id) const;
  TTagValue Values(std::string_view Id) const { return GetValue(Id); }
  // Stores Value when the key is registered and the value differs from the stored one; a
  // text beyond kTagTextLimitBytes is stored shortened (see TextCap.h).
  void SetValue(std::string_view Id, const TTagValue& Value);
  // Whether a text was shortened since the last Clear.
  bool Shortened() const { return FShortened; }

  // Typed reads: numbers as numbers or decimal text, texts as numbers when they are
  // decimal (else 0), texts converted between the ANSI code page and UTF-16.
  int64_t GetAsInteger(std::string_view Id) const;
  std::string GetAsString(std::string_view Id) const;
  std::u16string GetAsWideString(std::string_view Id) const;
  int64_t AsInteger(std::string_view Id) const { return GetAsInteger(Id); }
  std::string AsString(std::string_view Id) const { return GetAsString(Id); }
  std::u16string AsWideString(std::string_view Id) const { return GetAsWideString(Id); }

  bool Empty() const { return FEmpty; }
  bool Changed() const { return FChanged; }
  // Every value becomes empty; the keys stay.
  void Clear();

  // Copying between any two tag sets: the destination is cleared, then each key of the
  // source that the destination also has is set. Other objects raise the assignment error.
  void Assign(const TPersistent* Source) override;
  void Assign(const TAuTags& Source) { Assign(static_cast<const TPersistent*>(&Source)); }
  void AssignTo(TPersistent* Dest) const override;

  // The file operations; the base has no file layout: Presents and WriteToFile only check
  // the handle (-1 is invalid), ReadFromFile clears the set for a valid handle.
  static bool Presents(int Handle) { return Handle != -1; }
  virtual bool ReadFromFile(int Handle);
  virtual bool WriteToFile(int Handle, bool Unicode) const;

 protected:
  // Adds a key with a copy of its initial value unless the key is empty or already there;
  // returns whether a key was given.
  bool RegisterId(std::string_view Id, const TTagValue& InitialValue);

 private:
  struct TItem {
    std::string Id;
    TTagValueInfo Info;
  };
  const TItem* Find(std::string_view Id) const;
  TItem* Find(std::string_view Id);
  // The position where Id is or would be inserted.
  size_t LowerBound(std::string_view Id) const;
  static void CopyValues(const TAuTags& from, TAuTags& to);

  std::vector<TItem> FValues;
  bool FEmpty = true;
  bool FChanged = false;
  bool FShortened = false;
};

}  // namespace zelvo
