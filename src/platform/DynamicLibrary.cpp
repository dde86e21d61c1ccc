/*
 * Loads a shared library once under a process-wide recursive lock and resolves a caller's entry
 * points into slots. With the program-first search it tries a copy beside the executable before
 * the dynamic linker's standard search. Load checks an atomic flag before and after taking the
 * lock, and publishes it only after Ready has run.
 */
#include "DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace zelvo {

std::recursive_mutex& LibLoadCS() {
  // A function-local static, so it is built on first use, thread-safely.
  static std::recursive_mutex cs;
  return cs;
}

bool LibraryDisabled(const std::string& soname) {
  const char* list = std::getenv("ZELVO_DISABLE_LIBS");
  if (list == nullptr) return false;
  std::stringstream names(list);
  std::string name;
  // Names must match exactly: " libx.so" with a space does not match "libx.so".
  while (std::getline(names, name, ',')) {
    if (name == soname) return true;
  }
  return false;
}

std::string BesideProgram(const std::string& Name) {
  char path[PATH_MAX];
  // readlink adds no terminator, so the string is built from n.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  return exe.substr(0, slash + 1) + Name;
}

bool DynamicLibrary::Load(std::initializer_list<std::pair<const char*, void**>> entryPoints,
                          const std::function<void()>& Ready) {
  // This acquire pairs with the release store below, so the slots and Ready's setup are visible.
  if (Loaded()) return true;
  std::lock_guard lock(LibLoadCS());
  if (FLoaded.load(std::memory_order_relaxed)) return true;
  // Disabling is asked for by the soname, whichever copy would be found.
  if (LibraryDisabled(FSoName)) return false;
  constexpr int kFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
  if (FHandle == nullptr && FSearch == TSearch::sBesideProgramFirst) {
    const std::string beside = BesideProgram(FSoName);
    // A failed open here falls through to the standard search.
    if (!beside.empty() && ::access(beside.c_str(), F_OK) == 0) FHandle = ::dlopen(beside.c_str(), kFlags);
  }
  if (FHandle == nullptr) FHandle = ::dlopen(FSoName.c_str(), kFlags);
  // After a missing entry point the handle stays open, so a later Load reuses it without a new
  // dlopen.
  if (FHandle == nullptr) return false;
  bool complete = true;
  for (const auto& [name, slot] : entryPoints) {
    *slot = ::dlsym(FHandle, name);
    if (*slot == nullptr) complete = false;
  }
  if (!complete) {
    for (const auto& [name, slot] : entryPoints) *slot = nullptr;
    return false;
  }
  if (Ready) Ready();
  // Stored only after Ready runs, so no caller sees the library loaded before Ready's setup.
  FLoaded.store(true, std::memory_order_release);
  return true;
}

void DynamicLibrary::Unload() {
  std::lock_guard lock(LibLoadCS());
  if (FHandle == nullptr) return;
  // The flag is cleared before dlclose, so the lock-free check in Load stops reporting the library
  // as loaded.
  FLoaded.store(false, std::memory_order_release);
  ::dlclose(FHandle);
  FHandle = nullptr;
}

}  // namespace zelvo
