#pragma once
#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>

namespace zelvo {

// The process-wide lock of the library loaders: held while a library is loaded and its entry
// points resolved, so two components never load one library at the same time. Loading takes
// it by itself; a caller holds it only to keep a library's state still across several calls.
std::recursive_mutex& LibLoadCS();

// A library loaded at run time: by its bare soname with the standard search (never the
// current folder: the programs' search paths hold only their own and the system's folders),
// or first from beside the program for the project's own libraries. Loaded once, kept
// mapped, and tried again at the next use after a failure.
//
// A binding unit lists each entry point once, typed from the library's own header:
//
//   #define FLAC_ENTRY_POINTS(X) X(FLAC__stream_decoder_new) X(FLAC__stream_decoder_delete)
//   #define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
//
// and resolves them all with Load, which succeeds only when every one was found.
//
// ZELVO_DISABLE_LIBS (a comma-separated list of sonames) makes the named libraries fail to
// load, so a missing library can be tried without uninstalling anything.
class DynamicLibrary {
 public:
  enum class TSearch {
    sStandard,            // the soname, by the standard search
    sBesideProgramFirst,  // <the program's folder>/<soname>, then the standard search
  };

  explicit DynamicLibrary(std::string soname, TSearch search = TSearch::sStandard)
      : FSoName(std::move(soname)), FSearch(search) {}
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library (when not loaded yet) under LibLoadCS and resolves every named entry
  // point; true only when the library and all entry points were found. When one is missing,
  // every slot is left null and the library counts as missing. Ready runs once, under the
  // lock, after the first complete load and before any caller sees it loaded (a binding sets
  // up what it builds on the entry points there).
  bool Load(std::initializer_list<std::pair<const char*, void**>> entryPoints,
            const std::function<void()>& Ready = {});
  // Whether a Load succeeded (and no Unload followed).
  bool Loaded() const { return FLoaded.load(std::memory_order_acquire); }
  // Forgets the entry points' library: the next Load loads it again. The code stays mapped
  // (leak reports can still name it).
  void Unload();
  void* Handle() const { return FHandle; }
  const std::string& SoName() const { return FSoName; }
  // "<soname> library could not be loaded."
  std::string MissingMessage() const { return FSoName + " library could not be loaded."; }

 private:
  std::string FSoName;
  TSearch FSearch;
  void* FHandle = nullptr;
  std::atomic<bool> FLoaded{false};
};

// Whether ZELVO_DISABLE_LIBS names this soname.
bool LibraryDisabled(const std::string& soname);

// <the running program's folder>/<Name>; "" when the program's path is unknown.
std::string BesideProgram(const std::string& Name);

}  // namespace zelvo
