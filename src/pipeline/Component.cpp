/*
 * Keeps symmetric destroy-notification links between components: FreeNotification records a pair
 * in both lists, RemoveFreeNotification drops it from both, and the destructor unlinks every peer,
 * then tells it through Notification with opRemove.
 */
#include "Component.h"

#include <algorithm>

namespace zelvo {

TComponent::~TComponent() {
  // Take the list first: a peer's Notification may call RemoveFreeNotification on us.
  std::vector<TComponent*> peers;
  peers.swap(FFreeNotifies);
  for (TComponent* peer : peers) {
    auto& theirs = peer->FFreeNotifies;
    // Unlinking before notifying leaves the peer no pointer to this half-destroyed object.
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    peer->Notification(this, TOperation::opRemove);
  }
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  // Links are added and removed in pairs, so checking this side alone keeps duplicates out of
  // both.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(AComponent);
    AComponent->FFreeNotifies.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent),
                      FFreeNotifies.end());
  auto& theirs = AComponent->FFreeNotifies;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

// Does nothing by default; subclasses override it to react.
void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace zelvo
