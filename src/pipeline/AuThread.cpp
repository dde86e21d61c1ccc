#include "AuThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "AuOutput.h"
#include "EventHandler.h"

namespace zelvo {

TAuThread::TAuThread(TAuOutput* AParent) : Parent(AParent) {
  // Parent is set before the thread starts, so the worker always sees it.
  FThread = std::thread([this] { Execute(); });
}

TAuThread::~TAuThread() {
  Terminate();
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
  { std::lock_guard lock(FParkCS); }
  FParkCond.notify_all();
}

// Parking waits for a run (the output Busy) or termination; a wake-up that comes before the
// worker has parked is never lost, because the condition is the output's state itself.
void TAuThread::Park() {
  std::unique_lock lock(FParkCS);
  Sleeping = true;
  FParkCond.wait(lock, [this] { return Parent->Busy.load() || FTerminated.load(); });
  Sleeping = false;
}

void TAuThread::SoftPause() {
  SoftSleepEvent.Reset();
  Paused = true;
  PauseEvent.Set();
  SoftSleepEvent.Wait();
  Paused = false;
}

bool TAuThread::WaitForPause() { return PauseEvent.WaitFor(std::chrono::milliseconds(5000)); }

void TAuThread::SetPriorityNice(int nice) {
  const int tid = FTid.load();
  if (tid == 0) return;
  // Raising above normal needs a right the user may not have; then it stays as it is.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

// One run; returns false when an Abort took the worker out before the finishing step.
bool TAuThread::OneRun(TAuOutput* out) {
  try {
    out->PrepareOutput();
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
      if (AbortRequested.load()) return false;
      more = out->ProcessChunk(Stop.load());
    }
    Stop = false;
  } catch (const std::exception& e) {
    out->SetExceptionMessage(e.what());
    if (auto handler = out->OnThreadException())
      TEventHandler::Instance()->PostGenericEvent(out, std::move(handler));
    Stop = true;
  } catch (...) {
    out->SetExceptionMessage("Unknown error");
    if (auto handler = out->OnThreadException())
      TEventHandler::Instance()->PostGenericEvent(out, std::move(handler));
    Stop = true;
  }
  if (AbortRequested.load()) return false;
  try {
    out->FinishStep();
  } catch (...) {
    out->Busy = false;  // an error of the finishing step is dropped
  }
  if (auto handler = out->OnSyncDone()) {
    try {
      handler(out);
    } catch (...) {
      // A failing synchronous handler must not kill the worker.
    }
  }
  TEventHandler::Instance()->PostOnDone(out, this);
  return true;
}

void TAuThread::Execute() {
  FTid = static_cast<int>(::syscall(SYS_gettid));
  TAuOutput* out = Parent;
  Park();
  Stop = false;
  while (!FTerminated.load()) {
    if (!out->Busy.load()) {
      Stopped = true;
      Park();
      continue;
    }
    if (!OneRun(out)) break;  // aborted: no finishing step, no event
    if (out->Busy.load()) continue;  // Run was called again after the finishing step
    Stopped = true;
    if (!FTerminated.load()) Park();
  }
  FFinished = true;
}

}  // namespace zelvo
