#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "RunObserver.h"

namespace zelvo::cli {

// A JSON string literal for Text. Bytes that are not UTF-8 (file names may hold any) become
// U+FFFD, so the line stays valid JSON.
std::string JsonString(const std::string& Text);

// A JSON array of string literals.
std::string JsonList(const std::vector<std::string>& Items);

// {"index": ..., "source": ..., "target": ..., "status": ..., "error": ..., "seconds": ...,
// "dropped": [...]} on one line (index: the source's place in the whole batch, from 0);
// target is null unless the file is on disk (converted, or the existing file a skipped
// one left alone); error is null when there is none; dropped names the tags and pictures
// the target's format cannot hold.
std::string JsonResultLine(const TFileResult& Result, size_t Index);

}  // namespace zelvo::cli
