#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zelvo {

// A Win32-style auto-reset event: Set wakes one waiter (or the next one to wait), and the
// event clears itself as that waiter is released.
class AutoResetEvent {
 public:
  void Set() {
    {
      std::lock_guard lock(FMutex);
      FSignalled = true;
    }
    FCond.notify_one();
  }
  void Reset() {
    std::lock_guard lock(FMutex);
    FSignalled = false;
  }
  void Wait() {
    std::unique_lock lock(FMutex);
    FCond.wait(lock, [this] { return FSignalled; });
    FSignalled = false;
  }
  // Returns true when signalled, false on time-out.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(FMutex);
    if (!FCond.wait_for(lock, timeout, [this] { return FSignalled; })) return false;
    FSignalled = false;
    return true;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCond;
  bool FSignalled = false;
};

}  // namespace zelvo
