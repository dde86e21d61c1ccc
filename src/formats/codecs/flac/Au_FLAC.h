#pragma once
// The FLAC reader and writer, both over libFLAC.so.12 (FLACBinding.h).
#include "FLACIn.h"
#include "FLACOut.h"
#include "VorbisCommentBlock.h"
