#pragma once
#include <stdexcept>
#include <string>

namespace zelvo {

// The one exception type of the pipeline and of every format component.
class EAuException : public std::runtime_error {
 public:
  explicit EAuException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zelvo
