#pragma once
#include <string>

#include "wmfintf.h"

namespace zelvo {

// The runtime library, libwmvcore.so. The window loads it when it starts and frees it when
// it ends; other programs (the command line, tests) have it loaded by the layer at its first
// use, so a batch without Windows Media files never maps FFmpeg's demuxers. The entry points
// are resolved by name. It is looked for beside the program first, then by the standard
// search. ZELVO_DISABLE_LIBS=libwmvcore.so makes it missing.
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

// Loads the library unless it is loaded; a failed load leaves everything empty and is tried
// again at the next call. Safe to call from any thread (takes LibLoadCS).
void LoadWMVCoreLibrary();
// Frees the library when it is loaded.
void UnloadWMVCoreLibrary();
bool WMVCoreLoaded();
const TWMVCoreEntryPoints& WMVCore();
// "libwmvcore.so library could not be loaded."
std::string WMVCoreMissingMessage();

}  // namespace zelvo
