#pragma once
#include <string>

#include "wmfintf.h"

namespace zelvo {

// The runtime library, libwmvcore.so. It is loaded when the program starts and freed when
// it ends; the entry points are resolved by name. It is looked for beside the program
// first, then by the standard search. ZELVO_DISABLE_LIBS=libwmvcore.so makes it missing.
inline constexpr const char* kWMVCoreSoName = "libwmvcore.so";

// The entry points; empty while the library is not loaded.
struct TWMVCoreEntryPoints {
  TWMCreateSyncReader WMCreateSyncReader = nullptr;
  TWMCreateWriter WMCreateWriter = nullptr;
  TWMCreateWriterFileSink WMCreateWriterFileSink = nullptr;
  TWMCreateProfileManager WMCreateProfileManager = nullptr;
  TWMCreateReader WMCreateReader = nullptr;  // resolved, not used
  TWMCreateWriterNetworkSink WMCreateWriterNetworkSink = nullptr;
};

// Loads the library unless it is loaded; a failed load leaves everything empty.
void LoadWMVCoreLibrary();
// Frees the library when it is loaded.
void UnloadWMVCoreLibrary();
bool WMVCoreLoaded();
const TWMVCoreEntryPoints& WMVCore();
// "libwmvcore.so library could not be loaded."
std::string WMVCoreMissingMessage();

}  // namespace zelvo
