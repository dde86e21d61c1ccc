/*
 * Runs one shared background thread that takes events from workers and outputs and delivers them
 * in queue order. Most handlers run on the main thread through Synchronize; non-GUI events run on
 * the event thread itself and go to the front of the queue. A process-wide registry counts Acquire
 * and Release calls, creating the instance on the first and destroying it on the last, and
 * publishes it through an atomic pointer for Instance. A component being destroyed calls Retire,
 * which drops its queued events, refuses new ones and waits out any delivery in progress.
 */
#include "EventHandler.h"

#include <algorithm>
#include <thread>

#include "AuOutput.h"
#include "AuThread.h"
#include "MainThreadQueue.h"

namespace zelvo {
namespace {

// The event thread and the count of outputs using it (the one event thread the design names).
struct Registry {
  std::mutex mutex;
  std::unique_ptr<TEventHandler> instance;
  // Released by the last output from inside one of its handlers: this thread is waiting for
  // that handler, so it is ended there and joined at the next Acquire, Release or exit.
  std::unique_ptr<TEventHandler> ending;
  // Mirrors instance so that Instance() can read it without taking the mutex; it is nullptr
  // whenever count is zero.
  std::atomic<TEventHandler*> current{nullptr};
  int count = 0;
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

}  // namespace

void TEventHandler::Acquire() {
  Registry& r = TheRegistry();
  // Declared before the lock, so it is destroyed after the lock is released: its destructor joins
  // a thread, and that must not happen under the registry mutex.
  std::unique_ptr<TEventHandler> ended;
  std::lock_guard lock(r.mutex);
  // A parked instance is only destroyed once the main thread has left its handler. While that
  // handler runs, the thread is waiting on the main thread and could not be joined.
  if (r.ending && !r.ending->InHandlerOnMainThread()) ended = std::move(r.ending);
  if (r.count == 0) {
    r.instance = std::make_unique<TEventHandler>();
    r.current = r.instance.get();
  }
  ++r.count;
}

void TEventHandler::Release() {
  Registry& r = TheRegistry();
  std::unique_ptr<TEventHandler> ending;
  {
    std::lock_guard lock(r.mutex);
    // An unbalanced Release is ignored, so count never goes below zero.
    if (r.count == 0) return;
    if (--r.count == 0) {
      ending = std::move(r.instance);
      r.current = nullptr;
      // Release came from inside a handler that this instance's thread is waiting on. Destroying
      // it here would pump until a thread finishes that cannot finish before this call returns, so
      // it is told to end and parked in the registry instead.
      if (ending->InHandlerOnMainThread()) {
        ending->RequestEnd();
        std::swap(ending, r.ending);  // an earlier one kept so has ended by now
      }
    }
  }
  ending.reset();  // the destructor ends the thread, serving main-thread calls meanwhile
}

TEventHandler* TEventHandler::Instance() { return TheRegistry().current.load(); }

// The thread is started in the body, after every member is initialized, because Execute reads them
// at once.
TEventHandler::TEventHandler() { FThread = std::thread([this] { Execute(); }); }

TEventHandler::~TEventHandler() {
  RequestEnd();
  // On the main thread, the event thread may be blocked in Synchronize. Pumping runs that call, so
  // the thread can see FTerminated and finish before the join, instead of both threads waiting on
  // each other.
  if (IsMainThread()) PumpUntil([this] { return FFinished.load(); }, std::chrono::hours(24));
  if (FThread.joinable()) FThread.join();
}

void TEventHandler::RequestEnd() {
  // The flag is set before the event is signalled, so the woken thread sees it.
  FTerminated = true;
  _Evt.Set();
}

bool TEventHandler::InHandlerOnMainThread() const { return IsMainThread() && FHandlerOnMain.load() != nullptr; }

void TEventHandler::RunHandlerOnMainThread(TEventRecord& rec) {
  Synchronize([&] {
    // Set for the handler's whole run and cleared on a throw as well, so Retire and Release can
    // tell a call made from inside this handler; the rethrown exception reaches Synchronize, which
    // reports it.
    FHandlerOnMain = rec.Sender;
    try {
      rec.Handler(rec.Sender);
    } catch (...) {
      FHandlerOnMain = nullptr;
      throw;
    }
    FHandlerOnMain = nullptr;
  });
}

bool TEventHandler::Refused(TComponent* Sender) const {
  // Refuses the single blocked sender and every retired one.
  return Sender == BlockedSender || FRetired.count(Sender) != 0;
}

void TEventHandler::Post(std::unique_ptr<TEventRecord> rec, bool atHead) {
  {
    std::lock_guard lock(CS);
    // Checked under the same lock as the push, so a post racing Retire is either refused or queued
    // before Retire's ClearEvents erases it.
    if (Refused(rec->Sender)) return;
    if (atHead) {
      // Head insertion puts a non-GUI event before all pending ones; several such posts end up in
      // reverse order.
      Events.push_front(std::move(rec));
    } else {
      Events.push_back(std::move(rec));
    }
  }
  _Evt.Set();
}

void TEventHandler::PostOnProgress(TComponent* Sender, std::function<void(TComponent*)> Handler) {
  auto rec = std::make_unique<TEventRecord>();
  rec->_type = TEventType::etOnProgress;
  rec->Sender = Sender;
  rec->Handler = std::move(Handler);
  Post(std::move(rec), false);
}

void TEventHandler::PostGenericEvent(TComponent* Sender, std::function<void(TComponent*)> Handler) {
  auto rec = std::make_unique<TEventRecord>();
  rec->_type = TEventType::etGeneric;
  rec->Sender = Sender;
  rec->Handler = std::move(Handler);
  Post(std::move(rec), false);
}

void TEventHandler::PostOnDone(TAuOutput* Sender, TAuThread* Thread) {
  auto rec = std::make_unique<TEventRecord>();
  rec->_type = TEventType::etOnDone;
  rec->Sender = Sender;
  rec->Thread = Thread;
  Post(std::move(rec), false);
}

void TEventHandler::PostNonGuiEvent(TComponent* Sender, std::function<void(TComponent*)> Handler) {
  auto rec = std::make_unique<TEventRecord>();
  rec->_type = TEventType::etNonGUI;
  rec->Sender = Sender;
  rec->Handler = std::move(Handler);
  Post(std::move(rec), true);
}

void TEventHandler::ClearEvents(TComponent* Sender) {
  std::lock_guard lock(CS);
  Events.erase(std::remove_if(Events.begin(), Events.end(),
                              [Sender](const auto& rec) { return rec->Sender == Sender; }),
               Events.end());
}

void TEventHandler::BlockEvents(TComponent* Sender) {
  std::lock_guard lock(CS);
  // Only one sender can be blocked at a time: a second call replaces the first.
  BlockedSender = Sender;
}

void TEventHandler::UnblockEvents(TComponent*) {
  std::lock_guard lock(CS);
  // The argument is ignored; any block is lifted.
  BlockedSender = nullptr;
}

void TEventHandler::Retire(TComponent* Sender) {
  {
    std::lock_guard lock(CS);
    // Retired first, then cleared: in the other order, an event posted in between would survive.
    FRetired.insert(Sender);
  }
  ClearEvents(Sender);
  auto delivering = [this, Sender] {
    std::lock_guard lock(CS);
    return CurrentEvent != nullptr && CurrentEvent->Sender == Sender;
  };
  // Its own handler is still on the stack, so waiting for this delivery to end would never return.
  if (IsMainThread() && FHandlerOnMain.load() == Sender) return;  // destroyed by its own handler
  if (IsMainThread()) {
    // The main thread pumps while it waits, because the delivery may be a Synchronize call that
    // only the main thread can run; other threads poll every millisecond.
    PumpUntil([&] { return !delivering(); }, std::chrono::hours(24));
  } else {
    while (delivering()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TEventHandler::Unretire(TComponent* Sender) {
  std::lock_guard lock(CS);
  FRetired.erase(Sender);
}

void TEventHandler::Execute() {
  while (!FTerminated.load()) {
    for (;;) {
      std::unique_ptr<TEventRecord> rec;
      {
        std::lock_guard lock(CS);
        if (Events.empty()) break;
        rec = std::move(Events.front());
        Events.pop_front();
        // Set under the same lock that took the record off the queue, so Retire never sees a
        // record that is neither queued nor current.
        CurrentEvent = rec.get();
      }
      Deliver(*rec);
      {
        std::lock_guard lock(CS);
        CurrentEvent = nullptr;
      }
      // When ending, delivery stops between events and the rest of the queue is left undelivered.
      if (FTerminated.load()) break;
    }
    // Wakes on a post or on RequestEnd, or after 100 ms at most.
    _Evt.WaitFor(std::chrono::milliseconds(100));
  }
  FFinished = true;
  WakeMainThread();  // the destructor pumps on the main thread until this thread has finished
}

void TEventHandler::Deliver(TEventRecord& rec) {
  switch (rec._type) {
    case TEventType::etOnDone: {
      auto* out = static_cast<TAuOutput*>(rec.Sender);
      TAuThread* worker = rec.Thread;
      // Wait until the worker has parked, so OnDone may Run the same output at once.
      while (!worker->Sleeping.load() && !worker->Finished() && !FTerminated.load()) {
        {
          std::lock_guard lock(CS);
          if (FRetired.count(rec.Sender) != 0) return;
        }
        worker->WaitParked(std::chrono::milliseconds(10));
      }
      {
        std::lock_guard lock(CS);
        if (FRetired.count(rec.Sender) != 0) return;
      }
      // Busy is cleared and the output's leftover events are dropped before OnDone runs, so
      // progress events queued earlier do not arrive after it.
      out->Busy = false;
      ClearEvents(out);
      auto handler = out->OnDone();
      // The handler is read from the output at delivery time and runs only when the worker asked
      // for notification.
      if (handler && worker->DoNotify.load()) {
        rec.Handler = handler;
        RunHandlerOnMainThread(rec);
      }
      break;
    }
    case TEventType::etNonGUI:
      if (rec.Handler) {
        try {
          // Runs on the event thread without Synchronize; its exceptions are swallowed so they
          // cannot end the delivery loop.
          rec.Handler(rec.Sender);
        } catch (...) {
        }
      }
      break;
    case TEventType::etOnProgress:
    case TEventType::etGeneric:
      if (rec.Handler) RunHandlerOnMainThread(rec);
      break;
  }
}

}  // namespace zelvo
