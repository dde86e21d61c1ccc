#pragma once
#include <initializer_list>
#include <string>
#include <utility>

namespace zelvo {

// A codec library loaded at run time by its bare soname with the standard search; loaded
// once and never unloaded, and tried again at the next use after a failure.
//
// A binding unit lists each entry point once, typed from the library's own header:
//
//   #define FLAC_ENTRY_POINTS(X) X(FLAC__stream_decoder_new) X(FLAC__stream_decoder_delete)
//   #define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
//
// and resolves them all in its loader with Resolve. Callers hold LibLoadCS around loading.
//
// ZELVO_DISABLE_LIBS (a comma-separated list of sonames) makes the named libraries fail to
// load, so a missing library can be tried without uninstalling anything.
class DynamicLibrary {
 public:
  explicit DynamicLibrary(std::string soname) : FSoName(std::move(soname)) {}
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library (when not loaded yet) and resolves every named entry point; true only
  // when the library and all entry points were found. Entry points not found stay null.
  bool Load(std::initializer_list<std::pair<const char*, void**>> entryPoints);
  bool Loaded() const { return FHandle != nullptr && FComplete; }
  void* Handle() const { return FHandle; }
  const std::string& SoName() const { return FSoName; }
  // "<soname> library could not be loaded."
  std::string MissingMessage() const { return FSoName + " library could not be loaded."; }

 private:
  std::string FSoName;
  void* FHandle = nullptr;
  bool FComplete = false;
};

// Whether ZELVO_DISABLE_LIBS names this soname.
bool LibraryDisabled(const std::string& soname);

}  // namespace zelvo
