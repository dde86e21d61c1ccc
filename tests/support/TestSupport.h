#pragma once
// Everything the tests share, in one include.
#include "ByteOrder.h"
#include "Pcm.h"
#include "PipelineDriving.h"
#include "Referees.h"
#include "Subprocess.h"
#include "TestFiles.h"
#include "WavBytes.h"
