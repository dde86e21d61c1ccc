#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace zelvo {

// The main-thread call queue: a worker or the event thread queues a closure and waits until
// the main thread has run it. The main thread is the one that first used the pipeline
// (or the one named by MarkMainThread). A GUI wakes its event loop through the wake-up hook
// and calls CheckSynchronize from there; tests and the command line pump it themselves.

// Makes the calling thread the main thread (idempotent for the same thread).
void MarkMainThread();
bool IsMainThread();

// Runs fn on the main thread and waits for it to return. On the main thread it runs at once.
// An exception thrown by fn is handed to the handler error reporter, never to the caller,
// so a failing handler cannot end event delivery.
void Synchronize(const std::function<void()>& fn);

// Main thread: run every closure queued so far. Returns whether any ran.
bool CheckSynchronize();

// Main thread: wait up to timeout for a queued closure or a WakeMainThread, then run what
// is queued.
bool WaitAndCheckSynchronize(std::chrono::milliseconds timeout);

// Any thread: ends the main thread's current wait (PumpUntil looks at its condition again).
// Threads whose ending the main thread waits for call it as they finish, so the wait does
// not last until its next time-out.
void WakeMainThread();

// Main thread: pump the queue until pred() holds or the timeout passes; returns pred().
bool PumpUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Called (from any thread) whenever a closure is queued; the Qt front sets it to post a
// queued call of CheckSynchronize into its event loop.
void SetMainThreadWakeup(std::function<void()> wakeup);

// Receives the message of an error that escaped a main-thread handler. Default: stderr.
void SetHandlerErrorReporter(std::function<void(const std::string&)> reporter);

}  // namespace zelvo
