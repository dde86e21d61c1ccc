#include "AuThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <utility>

#include "AuOutput.h"
#include "EventHandler.h"
#include "MainThreadQueue.h"

namespace zelvo {

TAuThread::TAuThread(TAuOutput* AParent) : Parent(AParent) {
  // Parent is set before the thread starts, so the worker always sees it.
  FThread = std::thread([this] { Execute(); });
}

TAuThread::~TAuThread() {
  Terminate();
  if (IsWorkerThread()) {
    // Destroyed from a handler on the worker (OnSyncDone): it cannot wait for itself; it
    // ends on its own as soon as the handler returns.
    FDestroyedByHandler->store(true);
    FThread.detach();
    return;
  }
  WaitFor();
}

void TAuThread::Terminate() {
  {
    std::lock_guard lock(FParkCS);
    FTerminated = true;
  }
  FParkCond.notify_all();
  SoftSleepEvent.Set();  // a worker inside a pause wakes too
}

void TAuThread::WaitFor() {
  if (FThread.joinable() && !IsWorkerThread()) FThread.join();
}

void TAuThread::SoftWake() {
  std::unique_lock lock(FParkCS);
  FRunRequested = true;
  FParkCond.notify_all();
  // From a handler on the worker: Execute takes the request once the current run is over.
  if (IsWorkerThread()) return;
  // Wait for the worker to take the request rather than watching Sleeping: a short run can
  // leave and re-enter the parking wait between two looks at the flag.
  FParkCond.wait(lock, [this] { return !FRunRequested || FTerminated.load(); });
}

bool TAuThread::TakeRunRequest() {
  std::lock_guard lock(FParkCS);
  const bool requested = std::exchange(FRunRequested, false);
  if (requested) FParkCond.notify_all();
  return requested;
}

bool TAuThread::RunRequestPending() {
  std::lock_guard lock(FParkCS);
  return FRunRequested;
}

// Parking waits for a run request or termination; a request made before the worker has
// parked is kept, so it is never lost.
void TAuThread::Park() {
  std::unique_lock lock(FParkCS);
  Sleeping = true;
  FParkCond.notify_all();  // WaitParked
  FParkCond.wait(lock, [this] { return FRunRequested || FTerminated.load(); });
  if (FRunRequested) {
    FRunRequested = false;
    FParkCond.notify_all();  // the caller of SoftWake waits for this
  }
  Sleeping = false;
}

void TAuThread::SoftPause() {
  SoftSleepEvent.Reset();
  Paused = true;
  PauseEvent.Set();
  SoftSleepEvent.Wait();
  Paused = false;
}

bool TAuThread::WaitParked(std::chrono::milliseconds timeout) {
  std::unique_lock lock(FParkCS);
  return FParkCond.wait_for(lock, timeout, [this] { return Sleeping.load() || FFinished.load(); });
}

bool TAuThread::WaitForPause(std::chrono::milliseconds timeout) { return PauseEvent.WaitFor(timeout); }

void TAuThread::SetPriorityNice(int nice) {
  FNice = nice;
  ApplyPriority();
}

// Called by the setter and by the worker once its id is known; whichever comes second applies
// the latest value (both atomics are sequentially consistent).
void TAuThread::ApplyPriority() {
  const int tid = FTid.load();
  if (tid == 0) return;
  // Raising above normal needs a right the user may not have; then it stays as it is.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), FNice.load());
}

void TAuThread::ReportRunError(TAuOutput* out, const std::string& message) {
  out->SetExceptionMessage(message);
  if (auto handler = out->OnThreadException())
    TEventHandler::Instance()->PostGenericEvent(out, std::move(handler));
}

// One run; says whether an Abort took the worker out before the finishing step, or the
// output was destroyed by its OnSyncDone handler.
TAuThread::TRunEnd TAuThread::OneRun(TAuOutput* out) {
  try {
    out->PrepareRun();
    out->CanOutput = true;
    SetPause = false;
    Paused = false;
    PauseEvent.Reset();
    bool more = true;
    while (more && !Stop.load()) {
      const int32_t delay = Delay.load();
      if (delay > 5) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      const int32_t progress = out->Progress();
      if (progress != out->CurProgr) {
        out->CurProgr = progress;
        if (auto handler = out->OnProgress())
          TEventHandler::Instance()->PostOnProgress(out, std::move(handler));
      }
      if (SetPause.exchange(false)) SoftPause();
      if (AbortRequested.load()) return TRunEnd::reAborted;
      more = out->ProcessChunk(Stop.load());
    }
    Stop = false;
  } catch (const std::exception& e) {
    ReportRunError(out, e.what());
    Stop = true;
  } catch (...) {
    ReportRunError(out, "Unknown error");
    Stop = true;
  }
  if (AbortRequested.load()) return TRunEnd::reAborted;
  // A target that could not be completed (its trailer or header sizes not written) is a
  // failed run, not a finished one: its error is reported like any other, unless an
  // earlier error of the same run already was.
  try {
    out->FinishStep();
  } catch (const std::exception& e) {
    out->Busy = false;
    if (out->ExceptionMessage().empty()) ReportRunError(out, e.what());
  } catch (...) {
    out->Busy = false;
    if (out->ExceptionMessage().empty()) ReportRunError(out, "Unknown error");
  }
  if (auto handler = out->OnSyncDone()) {
    const std::shared_ptr<std::atomic<bool>> destroyed = FDestroyedByHandler;
    try {
      handler(out);
    } catch (...) {
      // A failing synchronous handler must not kill the worker.
    }
    if (destroyed->load()) return TRunEnd::reDestroyed;
  }
  // A run the handler started follows on at once; OnDone comes when the last one has ended.
  if (RunRequestPending() && out->Busy.load()) return TRunEnd::reFinished;
  TEventHandler::Instance()->PostOnDone(out, this);
  return TRunEnd::reFinished;
}

void TAuThread::Execute() {
  FTid = static_cast<int>(::syscall(SYS_gettid));
  ApplyPriority();
  TAuOutput* out = Parent;
  Park();
  Stop = false;
  while (!FTerminated.load()) {
    if (!out->Busy.load()) {  // woken without a run to do (a stale request)
      Stopped = true;
      Park();
      continue;
    }
    const TRunEnd end = OneRun(out);
    if (end == TRunEnd::reDestroyed) return;  // this object is gone: touch nothing
    if (end == TRunEnd::reAborted) break;     // no finishing step, no event
    // Run was called again after the finishing step: go straight to the next run.
    if (TakeRunRequest() && out->Busy.load()) continue;
    Stopped = true;
    if (!FTerminated.load()) Park();
  }
  {
    std::lock_guard lock(FParkCS);
    FFinished = true;
  }
  FParkCond.notify_all();
  WakeMainThread();  // an owner on the main thread pumps until this thread has finished
}

}  // namespace zelvo
