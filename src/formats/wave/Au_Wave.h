#pragma once
// The WAV reader and writer.
#include "WavType.h"
#include "WaveIn.h"
#include "WaveOut.h"
