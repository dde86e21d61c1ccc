/*
 * Normalizes track and disc numbering in a property map. Each number and total is gathered from
 * the number key, the total key or its alternative name, and any slashed number. The pair is then
 * written back in the form the target takes, with totals that have no place reported as dropped.
 */
#include "NumberForms.h"

namespace zelvo::tagtransfer {

namespace {

// Strips spaces and tabs only; text made of nothing but those becomes empty.
std::string Trimmed(const std::string& Text) {
  const auto first = Text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

std::string FirstValue(const TagLib::PropertyMap& Map, const char* Key) {
  const auto it = Map.find(Key);
  if (it == Map.end() || it->second.isEmpty()) return {};
  return Trimmed(it->second.front().to8Bit(true));
}

// One number with its total: the number's field, the total's usual key, and the other
// names tools give the total.
void ApplyForm(TagLib::PropertyMap& Map, const char* NumberKey, const char* TotalKey,
               const char* OtherTotalKey, TNumberForm Form, std::vector<std::string>& Dropped) {
  // An explicit total wins over one inside a slash: TRACKNUMBER "3/11" with no TRACKTOTAL gives
  // number "3" and total "11", while a TRACKTOTAL of "12" keeps 12 and discards the "11".
  std::string number = FirstValue(Map, NumberKey);
  std::string total = FirstValue(Map, TotalKey);
  if (total.empty()) total = FirstValue(Map, OtherTotalKey);
  if (const auto slash = number.find('/'); slash != std::string::npos) {
    if (total.empty()) total = Trimmed(number.substr(slash + 1));
    number = Trimmed(number.substr(0, slash));
  }
  // Both total keys are removed in every case, and only nfSeparateTotal writes TotalKey back.
  Map.erase(TotalKey);
  Map.erase(OtherTotalKey);
  if (number.empty() && total.empty()) return;
  const TagLib::String numberText(number, TagLib::String::UTF8);
  const TagLib::String totalText(total, TagLib::String::UTF8);
  switch (Form) {
    case TNumberForm::nfSlashed:
      // Number "3" with total "11" becomes "3/11"; with no total, it stays just "3".
      if (!number.empty()) Map.replace(NumberKey, total.empty() ? numberText : numberText + "/" + totalText);
      else Dropped.push_back(TotalKey);  // "/11" says nothing a reader could use
      break;
    case TNumberForm::nfSeparateTotal:
      if (!number.empty()) Map.replace(NumberKey, numberText);
      if (!total.empty()) Map.replace(TotalKey, totalText);
      break;
    case TNumberForm::nfNumberOnly:
      if (!number.empty()) Map.replace(NumberKey, numberText);
      if (!total.empty()) Dropped.push_back(TotalKey);
      break;
  }
}

}  // namespace

void ApplyNumberForms(TagLib::PropertyMap& Map, TNumberForm Track, TNumberForm Disc,
                      std::vector<std::string>& Dropped) {
  ApplyForm(Map, "TRACKNUMBER", "TRACKTOTAL", "TOTALTRACKS", Track, Dropped);
  ApplyForm(Map, "DISCNUMBER", "DISCTOTAL", "TOTALDISCS", Disc, Dropped);
}

}  // namespace zelvo::tagtransfer
