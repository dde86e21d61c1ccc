#pragma once
// The AAC readers: TMP4In (MP4/M4A files) and TAACIn (raw ADTS/ADIF streams).
#include "AACIn.h"
#include "MP4In.h"
