#pragma once
// The pipeline: inputs, outputs, their threads, the event thread, the stream and file
// endpoints and the file stream.
#include "AuException.h"
#include "AuFileIn.h"
#include "AuFileOut.h"
#include "AuFileStream.h"
#include "AuInput.h"
#include "AuOutput.h"
#include "AuStreamedInput.h"
#include "AuThread.h"
#include "Component.h"
#include "EventHandler.h"
#include "MainThreadQueue.h"
#include "Rounding.h"
#include "Streams.h"
