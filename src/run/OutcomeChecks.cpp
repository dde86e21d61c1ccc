#include "OutcomeChecks.h"

namespace zelvo {

std::string SourceFormatProblem(uint32_t SampleRate, uint32_t Channels) {
  if (SampleRate == 0) return "the file declares a sample rate of 0";
  if (Channels == 0) return "the file declares 0 channels";
  return {};
}

std::string FinishedOutputProblem(const TAuOutput& Output) {
  std::string problem = Output.ExceptionMessage();
  if (!problem.empty()) return problem;
  // A reader that found nothing decodable ends at once; the writer then leaves a file with
  // headers only, which is no conversion of the source.
  const TAuInput* input = Output.Input();
  if (input != nullptr && input->Position() <= 0) return "no audio could be decoded from the file";
  return {};
}

}  // namespace zelvo
