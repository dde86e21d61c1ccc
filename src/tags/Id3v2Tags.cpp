#include "Id3v2Tags.h"

namespace zelvo {
namespace {

// Row order of both tables: the version 2 id, then the version 3/4 id.
constexpr const char* kIds[TId3v2Tags::FieldCount][2] = {
    {"TAL", "TALB"}, {"TP1", "TPE1"}, {"TCO", "TCON"}, {"TT2", "TIT2"}, {"TRK", "TRCK"}, {"TYE", "TYER"},
    {"COM", "COMM"}, {"TCM", "TCOM"}, {"TEN", "TENC"}, {"TCR", "TCOP"}, {"TLA", "TLAN"}, {"WXX", "WXXX"}};

}  // namespace

TId3v2Tags::TId3v2Tags() {
  for (const auto& row : kIds) {
    RegisterId(row[0], TTagValue());
    RegisterId(row[1], TTagValue());
  }
}

const char* TId3v2Tags::FieldId(TId3v2Field Field, bool NewIds) {
  return kIds[static_cast<int>(Field)][NewIds ? 1 : 0];
}

}  // namespace zelvo
