#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "AutoResetEvent.h"
#include "Component.h"

namespace zelvo {

class TAuOutput;
class TAuThread;

enum class TEventType : uint8_t { etOnProgress = 0, etOnDone = 1, etGeneric = 2, etNonGUI = 3 };

struct TEventRecord {
  TEventType _type;
  TComponent* Sender = nullptr;
  int32_t i = 0;
  std::function<void(TComponent*)> Handler;  // for etOnDone filled at delivery
  TAuThread* Thread = nullptr;
};

// The one event thread of the process: takes the events workers post and has the main
// thread run their handlers, in posting order, waiting for each. It lives from the first
// output's creation to the last output's destruction.
class TEventHandler {
 public:
  // The output reference count: the first Acquire creates the thread, the last Release ends it.
  static void Acquire();
  static void Release();
  // The running instance, or nullptr when no output exists.
  static TEventHandler* Instance();

  void PostOnProgress(TComponent* Sender, std::function<void(TComponent*)> Handler);
  void PostGenericEvent(TComponent* Sender, std::function<void(TComponent*)> Handler);
  void PostOnDone(TAuOutput* Sender, TAuThread* Thread);
  void PostNonGuiEvent(TComponent* Sender, std::function<void(TComponent*)> Handler);
  void ClearEvents(TComponent* Sender);
  void BlockEvents(TComponent* Sender);
  void UnblockEvents(TComponent* Sender);

  // For a component being destroyed: drop its events, refuse new ones, and wait (serving
  // main-thread calls when on the main thread) until none of its events is being delivered.
  // A handler of Sender that destroys Sender is not waited for: nothing of Sender is touched
  // once its handler returns.
  void Retire(TComponent* Sender);
  void Unretire(TComponent* Sender);

  TEventHandler();
  ~TEventHandler();

 private:
  void Post(std::unique_ptr<TEventRecord> rec, bool atHead);
  void RunHandlerOnMainThread(TEventRecord& rec);
  void RequestEnd();
  bool InHandlerOnMainThread() const;
  void Execute();
  void Deliver(TEventRecord& rec);
  bool Refused(TComponent* Sender) const;  // under CS

  std::mutex CS;
  std::condition_variable FDelivered;
  std::deque<std::unique_ptr<TEventRecord>> Events;
  AutoResetEvent _Evt;
  TEventRecord* CurrentEvent = nullptr;  // under CS
  // The sender whose handler the main thread is running for this thread (nullptr: none).
  std::atomic<TComponent*> FHandlerOnMain{nullptr};
  TComponent* BlockedSender = nullptr;   // under CS
  std::set<TComponent*> FRetired;        // under CS
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};

}  // namespace zelvo
