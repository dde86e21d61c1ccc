#include "DynamicLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <sstream>

namespace zelvo {

bool LibraryDisabled(const std::string& soname) {
  const char* list = std::getenv("ZELVO_DISABLE_LIBS");
  if (list == nullptr) return false;
  std::stringstream names(list);
  std::string name;
  while (std::getline(names, name, ',')) {
    if (name == soname) return true;
  }
  return false;
}

bool DynamicLibrary::Load(std::initializer_list<std::pair<const char*, void**>> entryPoints) {
  if (FHandle != nullptr && FComplete) return true;
  if (LibraryDisabled(FSoName)) return false;
  if (FHandle == nullptr) FHandle = ::dlopen(FSoName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (FHandle == nullptr) return false;
  bool complete = true;
  for (const auto& [name, slot] : entryPoints) {
    *slot = ::dlsym(FHandle, name);
    if (*slot == nullptr) complete = false;
  }
  FComplete = complete;
  return complete;
}

}  // namespace zelvo
