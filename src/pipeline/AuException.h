#pragma once
#include <stdexcept>
#include <string>

namespace zelvo {

// The one exception type of the pipeline and of every format component.
class EAuException : public std::runtime_error {
 public:
  explicit EAuException(const std::string& message) : std::runtime_error(message) {}
};

// The system failed to read or write (an I/O error, not a fault of the data): a run that
// meets it fails, even part-way through a source.
class EInOutError : public EAuException {
 public:
  explicit EInOutError(const std::string& message) : EAuException(message) {}
};

}  // namespace zelvo
