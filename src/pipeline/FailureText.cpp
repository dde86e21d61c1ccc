#include "FailureText.h"

#include <cstring>

#include "Streams.h"

namespace zelvo {

std::string WithCause(const std::string& Message, const std::string& Cause) {
  if (Cause.empty()) return Message;
  if (Message.empty()) return Cause;
  if (Message.back() != '.') return Message + ": " + Cause;
  std::string sentence = Cause;
  if (sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
  return Message + " " + sentence;
}

std::string ErrnoText(int Error) {
  char buffer[256] = {};
  // The GNU strerror_r: the text may be a static one instead of the buffer.
  return ::strerror_r(Error, buffer, sizeof buffer);
}

std::string WriteFailure(const std::string& Message, const TStream* Stream) {
  const int error = Stream != nullptr ? Stream->WriteError() : 0;
  return error != 0 ? WithCause(Message, ErrnoText(error)) : Message;
}

}  // namespace zelvo
