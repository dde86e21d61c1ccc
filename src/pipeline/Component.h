#pragma once
#include <string>
#include <vector>

namespace zelvo {

enum class TOperation { opInsert, opRemove };

// Base of every audio component: a name, an owner for information, and the removal
// notification that lets an output forget an input that is being destroyed.
// Lifetime is plain C++ ownership (the window holds its components by value or
// unique_ptr); the owner pointer does not own.
class TComponent {
 public:
  explicit TComponent(TComponent* AOwner = nullptr) : FOwner(AOwner) {}
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& name) { FName = name; }

  // Ask to be told (through Notification) when AComponent is destroyed; symmetric.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  TComponent* FOwner;
  std::string FName;
  std::vector<TComponent*> FFreeNotifies;
};

}  // namespace zelvo
