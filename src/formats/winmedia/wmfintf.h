#pragma once
// The runtime's interface declarations as the layer sees them: the objects of libwmvcore.so
// and the types of its entry points.
#include "wmvcore.h"
#include "wmvwriter.h"

namespace zelvo {

using TWMCreateSyncReader = decltype(&::WMCreateSyncReader);
using TWMCreateWriter = decltype(&::WMCreateWriter);
using TWMCreateWriterFileSink = decltype(&::WMCreateWriterFileSink);
using TWMCreateProfileManager = decltype(&::WMCreateProfileManager);
using TWMCreateReader = decltype(&::WMCreateReader);
using TWMCreateWriterNetworkSink = decltype(&::WMCreateWriterNetworkSink);

}  // namespace zelvo
