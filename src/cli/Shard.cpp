#include "Shard.h"

#include <cstdint>

#include "OutputNaming.h"

namespace zelvo::cli {

std::string ShardKey(const std::string& Path, const std::string& Root, const std::string& Subfolder) {
  if (Root.empty()) return Path;
  std::string key = Root + "/";
  if (!Subfolder.empty()) key += Subfolder + "/";
  return key + FileNamePart(Path);
}

bool InShard(const std::string& Key, size_t Index, size_t Count) {
  if (Count <= 1) return true;
  // FNV-1a (64 bits), the same on every machine and build, then mixed (MurmurHash3's
  // finalizer) so that names differing in a digit spread over the parts.
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : Key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 33;
  return hash % Count == Index - 1;
}

}  // namespace zelvo::cli
