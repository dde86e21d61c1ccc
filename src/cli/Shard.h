#pragma once
// --shard K/N: which part of a batch a source belongs to. The part comes from the source's
// own name, not from its place in the list, so the N parts together are the whole batch on
// every machine that lists the sources, and a file keeps its part when others are added.
#include <cstddef>
#include <string>

namespace zelvo::cli {

// The name a source is put in its part by: its path below the folder argument it was found
// under ("Root/Subfolder/name"), or the argument itself for a file given outright.
std::string ShardKey(const std::string& Path, const std::string& Root, const std::string& Subfolder);

// Whether the key belongs to part Index (from 1) of Count.
bool InShard(const std::string& Key, size_t Index, size_t Count);

}  // namespace zelvo::cli
