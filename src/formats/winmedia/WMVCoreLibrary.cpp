/*
 * Binds the Windows Media runtime library at run time: one DynamicLibrary, looked for beside the
 * program first, plus a table of entry points filled by name when it loads and emptied before it
 * unloads. Callers check WMVCoreLoaded before using the pointers from WMVCore.
 */
#include "WMVCoreLibrary.h"

#include <mutex>
#include <string>

#include "DynamicLibrary.h"

namespace zelvo {

namespace {

// The library binding: the library and its entry points (empty while it is not loaded).
DynamicLibrary& Library() {
  // Function-local static, so the library object is built at its first use rather than at program
  // start.
  static DynamicLibrary library(kWMVCoreSoName, DynamicLibrary::TSearch::sBesideProgramFirst);
  return library;
}

TWMVCoreEntryPoints g_EntryPoints;

}  // namespace

void LoadWMVCoreLibrary() {
  // An early return on a loaded library keeps a second call from resolving the names again.
  if (Library().Loaded()) return;
  TWMVCoreEntryPoints& e = g_EntryPoints;
  Library().Load({{"WMCreateSyncReader", reinterpret_cast<void**>(&e.WMCreateSyncReader)},
                  {"WMCreateWriter", reinterpret_cast<void**>(&e.WMCreateWriter)},
                  {"WMCreateWriterFileSink", reinterpret_cast<void**>(&e.WMCreateWriterFileSink)},
                  {"WMCreateProfileManager", reinterpret_cast<void**>(&e.WMCreateProfileManager)},
                  {"WMCreateReader", reinterpret_cast<void**>(&e.WMCreateReader)},
                  {"WMCreateWriterNetworkSink", reinterpret_cast<void**>(&e.WMCreateWriterNetworkSink)}});
}

void UnloadWMVCoreLibrary() {
  std::lock_guard lock(LibLoadCS());
  if (!Library().Loaded()) return;
  // The pointers are cleared before the unmap, so no pointer into unmapped code stays in the
  // table.
  g_EntryPoints = TWMVCoreEntryPoints{};
  Library().Unload();
}

bool WMVCoreLoaded() { return Library().Loaded(); }

const TWMVCoreEntryPoints& WMVCore() { return g_EntryPoints; }

std::string WMVCoreMissingMessage() { return Library().MissingMessage(); }

}  // namespace zelvo
