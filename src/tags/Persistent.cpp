/*
 * Default Assign hands off to the source's AssignTo, which, unless overridden, throws an exception
 * naming both classes.
 */
#include "Persistent.h"

#include "AuException.h"

namespace zelvo {

void TPersistent::Assign(const TPersistent* Source) {
  if (Source == nullptr) AssignError(nullptr);
  Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) const {
  if (Dest == nullptr) throw EAuException("Cannot assign a " + ClassName() + " to a nil.");
  // Called on Dest so the message reads from this class to Dest's.
  Dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* Source) const {
  const std::string from = Source != nullptr ? Source->ClassName() : "nil";
  throw EAuException("Cannot assign a " + from + " to a " + ClassName() + ".");
}

}  // namespace zelvo
