#pragma once
// The Ogg Vorbis components: the reader TVorbisIn and the writer TVorbisOut with its
// bitrate choices.
#include "VorbisBitRate.h"
#include "VorbisIn.h"
#include "VorbisOut.h"
