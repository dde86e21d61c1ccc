/*
 * Hands closures from other threads to one marked main thread. Synchronize queues a pointer to the
 * caller's closure and sleeps until CheckSynchronize, running on the main thread, has executed it
 * and set its done flag. A wake counter lets PumpUntil and WaitAndCheckSynchronize return early
 * when another thread calls WakeMainThread. Exceptions from closures never reach the caller; they
 * go to the reporter or to stderr.
 */
#include "MainThreadQueue.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace zelvo {
namespace {

struct PendingCall {
  // Points into the posting thread's stack; it stays valid because Synchronize does not return
  // until done is set.
  const std::function<void()>* fn;
  bool done = false;
};

// The one process-wide queue (the main-thread call queue the design names).
struct Queue {
  std::mutex mutex;
  std::condition_variable queued;   // something was queued (for the main thread's waits)
  std::condition_variable finished; // a call was run (for the waiting posters)
  std::deque<PendingCall*> calls;
  uint64_t wakes = 0;  // WakeMainThread calls so far
  std::thread::id mainThread;
  bool haveMainThread = false;
  std::function<void()> wakeup;
  std::function<void(const std::string&)> reporter;
};

Queue& TheQueue() {
  static Queue q;
  return q;
}

void Report(const std::string& message) {
  Queue& q = TheQueue();
  std::function<void(const std::string&)> reporter;
  {
    std::lock_guard lock(q.mutex);
    // Copied under the lock and called outside it, so a reporter may itself use this queue's
    // functions.
    reporter = q.reporter;
  }
  if (reporter) {
    reporter(message);
  } else {
    std::fprintf(stderr, "zelvo: %s\n", message.c_str());
  }
}

void RunGuarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Report(e.what());
  } catch (...) {
    Report("Unknown error");
  }
}

}  // namespace

void MarkMainThread() {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  // The first thread marked stays the main thread; later calls from other threads change nothing.
  if (!q.haveMainThread) {
    q.mainThread = std::this_thread::get_id();
    q.haveMainThread = true;
  }
}

bool IsMainThread() {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  // Before any MarkMainThread call, no thread is the main thread, so Synchronize queues from every
  // thread.
  return q.haveMainThread && q.mainThread == std::this_thread::get_id();
}

void Synchronize(const std::function<void()>& fn) {
  if (IsMainThread()) {
    // Runs inline, since queueing would wait for this same thread.
    RunGuarded(fn);
    return;
  }
  Queue& q = TheQueue();
  PendingCall call{&fn};
  std::function<void()> wakeup;
  {
    std::lock_guard lock(q.mutex);
    q.calls.push_back(&call);
    wakeup = q.wakeup;
  }
  q.queued.notify_all();
  // The hook is called outside the lock.
  if (wakeup) wakeup();
  std::unique_lock lock(q.mutex);
  q.finished.wait(lock, [&] { return call.done; });
}

bool CheckSynchronize() {
  Queue& q = TheQueue();
  bool ranAny = false;
  for (;;) {
    PendingCall* call = nullptr;
    {
      std::lock_guard lock(q.mutex);
      if (q.calls.empty()) break;
      call = q.calls.front();
      q.calls.pop_front();
    }
    // Each call is popped under the lock and run outside it, so a closure may queue more; the loop
    // runs until the queue is empty, so those run in the same pass.
    RunGuarded(*call->fn);
    {
      std::lock_guard lock(q.mutex);
      // Set under the mutex, so the poster's wait predicate sees it.
      call->done = true;
    }
    q.finished.notify_all();
    ranAny = true;
  }
  return ranAny;
}

namespace {

uint64_t WakesSoFar() {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  return q.wakes;
}

// Waits up to timeout for a queued closure or a wake-up after the first Seen ones.
void WaitForCallOrWake(uint64_t Seen, std::chrono::milliseconds timeout) {
  Queue& q = TheQueue();
  std::unique_lock lock(q.mutex);
  q.queued.wait_for(lock, timeout, [&] { return !q.calls.empty() || q.wakes != Seen; });
}

}  // namespace

bool WaitAndCheckSynchronize(std::chrono::milliseconds timeout) {
  // The count is taken on entry, so only wakes that come after it end the wait.
  WaitForCallOrWake(WakesSoFar(), timeout);
  return CheckSynchronize();
}

void WakeMainThread() {
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    ++q.wakes;
  }
  q.queued.notify_all();
}

bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Counted before pred is asked, so a wake-up that comes after the answer ends the wait.
    const uint64_t seen = WakesSoFar();
    CheckSynchronize();
    if (pred()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return pred();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Each wait is capped at 5 ms, so pred is checked again even when nothing wakes the thread.
    WaitForCallOrWake(seen, std::min(left, std::chrono::milliseconds(5)));
  }
}

void SetMainThreadWakeup(std::function<void()> wakeup) {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.wakeup = std::move(wakeup);
}

void SetHandlerErrorReporter(std::function<void(const std::string&)> reporter) {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.reporter = std::move(reporter);
}

}  // namespace zelvo
