#pragma once
#include <string>

namespace zelvo {

class TStream;

// A failure's message with the cause a user can act on behind it: "Error writing wave file:
// No space left on device". A message that ends a sentence gets the cause as the next one
// ("Unable to open file. Not an MP4 file"). No cause leaves the message as it is.
std::string WithCause(const std::string& Message, const std::string& Cause);

// The system's text for an errno value ("No space left on device").
std::string ErrnoText(int Error);

// A writer's message for a short write, with the system's reason when the stream knows it.
std::string WriteFailure(const std::string& Message, const TStream* Stream);

}  // namespace zelvo
