#pragma once
// The text of the warning a reader gives for a source that ends early or is damaged
// part-way: the sound that could be decoded was converted, the rest is missing.
#include <string>

namespace zelvo {

inline std::string EndedEarlyWarning(const std::string& Reason) {
  std::string text = "The source ends early or is damaged";
  if (!Reason.empty()) text += " (" + Reason + ")";
  return text + "; only the part before that was converted";
}

}  // namespace zelvo
