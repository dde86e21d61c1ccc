#pragma once
// Tagging sources and reading targets through mutagen (tagtool.py beside this file), a
// reader independent of TagLib, which the program writes with.
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace zelvo::tagtest {

// What the tag tests use throughout (they live in this namespace).
using testing::FreshTestDir;
using testing::Q;
using testing::Sh;
using testing::ShText;
using Strings = std::vector<std::string>;
using Fields = std::map<std::string, Strings>;

// What mutagen reads: every value of every key (the common uppercase names) and one line
// "TYPE MIME DESC SIZE SHA256" per picture, in the file's order.
struct TReadTags {
  std::map<std::string, std::vector<std::string>> Fields;
  std::vector<std::string> Pictures;
  std::vector<std::string> Values(const std::string& Key) const {
    const auto it = Fields.find(Key);
    return it == Fields.end() ? std::vector<std::string>{} : it->second;
  }
};

inline std::string TagToolCommand() {
  return "LC_ALL=C.UTF-8 PYTHONIOENCODING=utf-8 /usr/bin/python3 " + Q(ZELVO_TAGTOOL);
}

inline std::string Unescaped(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\\' && i + 1 < Text.size()) {
      const char c = Text[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += Text[i];
    }
  }
  return out;
}

inline TReadTags ReadTags(const std::string& Path) {
  TReadTags tags;
  const std::string text = testing::ShText(TagToolCommand() + " read " + Q(Path));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("F\t", 0) == 0) {
      const size_t tab = line.find('\t', 2);
      if (tab != std::string::npos) tags.Fields[line.substr(2, tab - 2)].push_back(Unescaped(line.substr(tab + 1)));
    } else if (line.rfind("P\t", 0) == 0) {
      std::string picture = Unescaped(line.substr(2));
      for (char& c : picture)
        if (c == '\t') c = ' ';
      tags.Pictures.push_back(picture);
    }
  }
  return tags;
}

// Writes Spec (tagtool's JSON) into Path in the tag form Kind: id3v23 id3v24 flac ogg asf mp4.
inline bool WriteTags(const std::string& Path, const std::string& Kind, const std::string& SpecJson) {
  const std::string specPath = Path + ".spec.json";
  testing::WriteFileBytes(specPath, std::vector<uint8_t>(SpecJson.begin(), SpecJson.end()));
  return testing::Sh(TagToolCommand() + " write " + Q(Path) + " " + Kind + " " + Q(specPath));
}

}  // namespace zelvo::tagtest
