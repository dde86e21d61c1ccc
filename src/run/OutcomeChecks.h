#pragma once
// What makes a conversion no success although no reader or writer raised an error: a source
// whose format declares no sound, and a target that received no sample.
#include <cstdint>
#include <string>

#include "AuOutput.h"

namespace zelvo {

// Why a source with this format cannot be converted; "" when it can.
std::string SourceFormatProblem(uint32_t SampleRate, uint32_t Channels);

// Why the output's finished file is no success: the writer's error, or that its input
// delivered no sample at all. "" for a success.
std::string FinishedOutputProblem(const TAuOutput& Output);

}  // namespace zelvo
