#pragma once
#include <string>

namespace zelvo {

// Objects whose contents can be copied into one another with Assign. A class that knows
// how to take values from a kind of source overrides Assign; one that knows how to give its
// values to a kind of destination overrides AssignTo. Anything else is an assignment error.
class TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;
  virtual ~TPersistent() = default;

  virtual std::string ClassName() const { return "TPersistent"; }

  // Copies Source into this object; the default asks Source to do it through AssignTo.
  virtual void Assign(const TPersistent* Source);
  // Copies this object into Dest; the default raises the assignment error.
  virtual void AssignTo(TPersistent* Dest) const;

 protected:
  // Raises EAuException "Cannot assign a <source class> to a <this class>."
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

}  // namespace zelvo
