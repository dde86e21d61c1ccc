/*
 * Keeps a set's keys in one vector sorted by a case-folding comparison, so each lookup is a binary
 * search through LowerBound and Find, and registration inserts at the found position. Values
 * change only through SetValue, which caps the text and updates the Empty, Changed and Shortened
 * flags. Clear and the copy behind Assign reset those flags. The typed getters convert whatever
 * kind is stored into the kind asked for.
 */
#include "AuTags.h"

#include <algorithm>

#include "AnsiCodePage.h"
#include "TextCap.h"

namespace zelvo {
namespace {

// Keys are ASCII; folding to lower case orders '_' and ' ' before letters, as the
// locale-aware comparison does.
int CompareKeys(std::string_view a, std::string_view b) {
  // Compares byte by byte over the shorter length; only A–Z are folded, and other bytes compare by
  // their unsigned value.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Adding 32 maps 'A'..'Z' onto 'a'..'z'. For example, '_' (95) then sorts before 'a' (97),
    // whereas an unfolded 'A' (65) would sort before '_'.
    auto fold = [](char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    const unsigned char x = fold(a[i]);
    const unsigned char y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // On an equal prefix the shorter key sorts first: "Track" comes before "Tracks".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// The vector is sorted by the same folding comparison the search uses, so "ALBUM" and "album" both
// lead to the same index.
size_t TAuTags::LowerBound(std::string_view Id) const {
  const auto it = std::lower_bound(FValues.begin(), FValues.end(), Id,
                                   [](const TItem& item, std::string_view key) { return CompareKeys(item.Id, key) < 0; });
  return static_cast<size_t>(it - FValues.begin());
}

const TAuTags::TItem* TAuTags::Find(std::string_view Id) const {
  const size_t i = LowerBound(Id);
  return i < FValues.size() && CompareKeys(FValues[i].Id, Id) == 0 ? &FValues[i] : nullptr;
}

// Reuses the const search and removes const, which is valid because this object is itself
// non-const.
TAuTags::TItem* TAuTags::Find(std::string_view Id) {
  return const_cast<TItem*>(static_cast<const TAuTags*>(this)->Find(Id));
}

// A key differing only in case counts as present. Registering "album" after "Album" keeps the
// first spelling and its initial value, and still returns true.
bool TAuTags::RegisterId(std::string_view Id, const TTagValue& InitialValue) {
  if (Id.empty()) return false;
  const size_t i = LowerBound(Id);
  if (i == FValues.size() || CompareKeys(FValues[i].Id, Id) != 0)
    FValues.insert(FValues.begin() + static_cast<std::ptrdiff_t>(i), TItem{std::string(Id), TTagValueInfo{InitialValue}});
  return true;
}

std::string TAuTags::GetId(int Index) const {
  if (Index < 0 || Index >= IdCount()) return {};
  return FValues[static_cast<size_t>(Index)].Id;
}

TTagValue TAuTags::GetValue(std::string_view Id) const {
  const TItem* item = Find(Id);
  return item ? item->Info.Value : TTagValue();
}

// A key that is not registered is ignored. The shortened flag is updated before the comparison and
// is sticky: it stays set until Clear, even when later values fit.
void TAuTags::SetValue(std::string_view Id, const TTagValue& Value) {
  TItem* item = Find(Id);
  if (item == nullptr) return;
  bool shortened = false;
  TTagValue kept = CapTagText(Value, shortened);
  FShortened = FShortened || shortened;
  // An equal value changes no other flag, so storing what is already there leaves Changed and
  // Empty as they were.
  if (item->Info.Value == kept) return;
  item->Info.Value = std::move(kept);
  FEmpty = false;
  FChanged = true;
}

int64_t TAuTags::GetAsInteger(std::string_view Id) const {
  const TItem* item = Find(Id);
  if (item == nullptr) return 0;
  const TTagValue& v = item->Info.Value;
  if (v.IsInteger()) return v.IntegerValue();
  // Text that ParseDecimal cannot read, and any other kind of value, gives 0 through value_or.
  std::optional<int64_t> n;
  if (v.Kind() == TTagValueKind::AnsiText) n = ParseDecimal(v.AnsiText());
  if (v.Kind() == TTagValueKind::WideText) n = ParseDecimal(v.WideText());
  return n.value_or(0);
}

std::string TAuTags::GetAsString(std::string_view Id) const {
  const TItem* item = Find(Id);
  if (item == nullptr) return {};
  const TTagValue& v = item->Info.Value;
  if (v.IsInteger()) return std::to_string(v.IntegerValue());
  if (v.Kind() == TTagValueKind::AnsiText) return v.AnsiText();
  if (v.Kind() == TTagValueKind::WideText) return WideToAnsi(v.WideText());
  return {};
}

std::u16string TAuTags::GetAsWideString(std::string_view Id) const {
  const TItem* item = Find(Id);
  if (item == nullptr) return {};
  const TTagValue& v = item->Info.Value;
  // The digits and minus sign from to_string are ASCII, so widening them as Latin-1 is exact.
  if (v.IsInteger()) return Latin1ToUtf16(std::to_string(v.IntegerValue()));
  if (v.Kind() == TTagValueKind::AnsiText) return AnsiToWide(v.AnsiText());
  if (v.Kind() == TTagValueKind::WideText) return v.WideText();
  return {};
}

// Clear sets Changed even when every value was already empty.
void TAuTags::Clear() {
  for (TItem& item : FValues) item.Info.Value = TTagValue();
  FEmpty = true;
  FShortened = false;
  FChanged = true;
}

void TAuTags::CopyValues(const TAuTags& from, TAuTags& to) {
  // Copying a set onto itself would clear it first and lose every value.
  if (&from == &to) return;
  to.Clear();
  // SetValue drops keys the destination never registered, so only keys both sets share carry over.
  // Any capping flag SetValue raises is then replaced by the source's flag.
  for (const TItem& item : from.FValues) to.SetValue(item.Id, item.Info.Value);
  to.FShortened = from.FShortened;
}

void TAuTags::Assign(const TPersistent* Source) {
  if (const auto* tags = dynamic_cast<const TAuTags*>(Source)) {
    CopyValues(*tags, *this);
    return;
  }
  TPersistent::Assign(Source);
}

void TAuTags::AssignTo(TPersistent* Dest) const {
  if (auto* tags = dynamic_cast<TAuTags*>(Dest)) {
    CopyValues(*this, *tags);
    return;
  }
  TPersistent::AssignTo(Dest);
}

// The base set has no file layout; a valid handle only empties the values.
bool TAuTags::ReadFromFile(int Handle) {
  if (Handle == -1) return false;
  Clear();
  return true;
}

// Unicode is ignored; only the handle is checked.
bool TAuTags::WriteToFile(int Handle, bool /*Unicode*/) const { return Handle != -1; }

}  // namespace zelvo
