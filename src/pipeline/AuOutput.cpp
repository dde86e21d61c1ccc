#include "AuOutput.h"

#include <algorithm>
#include <thread>

#include "AuException.h"
#include "AuThread.h"
#include "EventHandler.h"
#include "MainThreadQueue.h"
#include "Rounding.h"

namespace zelvo {

TAuOutput::TAuOutput(TComponent* AOwner) : TComponent(AOwner) {
  MarkMainThread();
  TEventHandler::Acquire();
  FHaveEventThread = true;
  Thread = std::make_unique<TAuThread>(this);
}

TAuOutput::~TAuOutput() { Shutdown(); }

// Also reached from the output's own handlers: OnDone and OnProgress on the main thread,
// OnSyncDone on the worker. None of them waits for itself, and nothing here throws.
void TAuOutput::Shutdown() noexcept {
  if (FShutDown) return;
  FShutDown = true;
  const bool onWorker = Thread && Thread->IsWorkerThread();
  // Retire first: no handler of ours runs from here on, and none is left half-delivered.
  TEventHandler* events = TEventHandler::Instance();
  if (events != nullptr) events->Retire(this);
  // On the worker (OnSyncDone) the run has already ended.
  if (!FAborted.load() && !onWorker) {
    try {
      Stop(false);
    } catch (...) {
      // Stopping only fails for the worker itself, excluded above.
    }
  }
  if (Thread) {
    Thread->Terminate();
    // The worker may be waiting for a main-thread call; keep serving them while it ends.
    if (IsMainThread() && !onWorker) PumpUntil([this] { return Thread->Finished(); }, std::chrono::hours(24));
    Thread->WaitFor();
  }
  if (events != nullptr) events->Unretire(this);
  if (FHaveEventThread) {
    FHaveEventThread = false;
    TEventHandler::Release();
  }
  if (TAuInput* in = FInput.exchange(nullptr)) RemoveFreeNotification(in);
}

void TAuOutput::SetInput(TAuInput* Value) {
  TAuInput* old = FInput.load();
  if (Busy.load()) {
    Stop(false);
    if (old != nullptr && old != Value) RemoveFreeNotification(old);
    FInput = Value;
    if (Value != nullptr) FreeNotification(Value);
    Run();
    return;
  }
  if (old != nullptr && old != Value) RemoveFreeNotification(old);
  FInput = Value;
  if (Value != nullptr) FreeNotification(Value);
}

void TAuOutput::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove && AComponent != nullptr &&
      AComponent == static_cast<TComponent*>(FInput.load()))
    FInput = nullptr;
  TComponent::Notification(AComponent, Operation);
}

void TAuOutput::Run() {
  // From OnSyncDone the worker must not wait for a Run of another thread that waits for it:
  // once that one has made the output busy, this one is refused like any Run of a busy output.
  std::unique_lock lock(RunCS, std::defer_lock);
  if (Thread->IsWorkerThread()) {
    while (!lock.try_lock()) {
      if (Busy.load()) throw EAuException("Component is Busy");
      std::this_thread::yield();
    }
  } else {
    lock.lock();
  }
  SetExceptionMessage("");
  if (FAborted.load() || FShutDown) throw EAuException("The component was aborted");
  if (Busy.load()) throw EAuException("Component is Busy");
  if (FInput.load() == nullptr) throw EAuException("Input is not assigned");
  Busy = true;
  // A stop that came after the last run had ended belongs to no run.
  FStopped = false;
  Thread->Stopped = false;
  Thread->Stop = false;
  // Returns once the worker has taken the run, so a Stop right after Run cannot mistake
  // the parked worker for a finished run.
  Thread->SoftWake();
}

void TAuOutput::Stop(bool Async) {
  if (Thread->IsWorkerThread())
    throw EAuException("You are trying to stop this thread from the thread itself!");
  FStopped = true;
  Thread->DoNotify = Async;
  Thread->Stop = true;
  while (Thread->Paused.load()) {
    Thread->SoftSleepEvent.Set();
    std::this_thread::yield();
  }
  if (Async) return;
  TEventHandler* events = TEventHandler::Instance();
  events->BlockEvents(this);
  events->ClearEvents(this);
  const bool onMain = IsMainThread();
  while (!Thread->Sleeping.load() && !Thread->Stopped.load() && !Thread->Finished()) {
    if (onMain) {
      WaitAndCheckSynchronize(std::chrono::milliseconds(1));
    } else {
      std::this_thread::yield();
    }
  }
  events->UnblockEvents(this);
  Thread->DoNotify = true;
}

void TAuOutput::Pause() {
  if (FInput.load() == nullptr) throw EAuException("Input is not assigned.");
  if (!Busy.load() || Thread->Paused.load()) return;  // a second Pause changes nothing
  Thread->SetPause = true;
  // The worker pauses at its next block; a run that ends first, or a worker that has not
  // started streaming yet (it forgets the request), is given up after a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Thread->Paused.load() && Busy.load() && std::chrono::steady_clock::now() < deadline)
    Thread->WaitForPause(std::chrono::milliseconds(10));
  if (!Thread->Paused.load()) return;
  if (TAuInput* in = FInput.load()) in->_Pause();
}

void TAuOutput::Resume() {
  if (!Busy.load() || !Thread->Paused.load()) return;
  if (TAuInput* in = FInput.load()) in->_Resume();
  while (Thread->Paused.load()) {
    Thread->SoftSleepEvent.Set();
    std::this_thread::yield();
  }
}

// Killing a thread is undefined behaviour in C++; the worker is instead taken out at its
// next block boundary without any event, and the finishing step runs here.
void TAuOutput::Abort() {
  if (Thread->IsWorkerThread())
    throw EAuException("You are trying to stop this thread from the thread itself!");
  FAborted = true;
  TEventHandler* events = TEventHandler::Instance();
  events->BlockEvents(this);
  events->ClearEvents(this);
  Thread->DoNotify = false;
  Thread->AbortRequested = true;
  Thread->Stop = true;
  Thread->Terminate();
  if (IsMainThread()) PumpUntil([this] { return Thread->Finished(); }, std::chrono::hours(24));
  Thread->WaitFor();
  events->UnblockEvents(this);
  try {
    FinishStep();
  } catch (...) {
    Busy = false;
  }
}

void TAuOutput::PrepareRun() {
  FInputInitialised = false;
  PrepareOutput();
}

void TAuOutput::BeginInput(TAuInput& In) {
  In.Init();
  FInputInitialised = true;
}

std::string TAuOutput::EndInput() noexcept {
  if (!FInputInitialised) return {};
  FInputInitialised = false;
  try {
    if (TAuInput* in = Input()) in->Flush();
    return {};
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Input could not be flushed";
  }
}

void TAuOutput::BlockingRun() {
  Busy = true;
  PrepareRun();
  CanOutput = true;
  while (ProcessChunk(false)) {
  }
  FinishStep();
}

void TAuOutput::FinishStep() {
  if (!Busy.load()) return;
  CanOutput = false;
  FinishOutput();
  FStopped = false;
  Busy = false;
}

int32_t TAuOutput::Delay() const { return Thread ? Thread->Delay.load() : 0; }

void TAuOutput::SetDelay(int32_t Value) {
  if (Thread && Value <= 100) Thread->Delay = Value;
}

TThreadPriority TAuOutput::ThreadPriority() const { return FPriority; }

void TAuOutput::SetThreadPriority(TThreadPriority Value) {
  static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -20};
  FPriority = Value;
  if (Thread) Thread->SetPriorityNice(kNice[static_cast<int>(Value)]);
}

int32_t TAuOutput::Progress() {
  TAuInput* in = FInput.load();
  if (in == nullptr) return 0;
  const int64_t size = in->Size();
  if (size == -1) return -1;
  if (size == 0) return 0;
  // The size may be an estimate that the source outlasts.
  const double ratio =
      std::min(1.0, static_cast<double>(in->Position()) / static_cast<double>(size));
  return static_cast<int32_t>(RoundHalfEven(ratio * 100.0));
}

int32_t TAuOutput::TimeElapsed() {
  TAuInput* in = FInput.load();
  if (in == nullptr) return 0;
  const double bytesPerSecond =
      static_cast<double>(in->BitsPerSample() / 8) * in->Channels() * in->SampleRate();
  if (bytesPerSecond <= 0) return 0;
  return static_cast<int32_t>(RoundHalfEven(static_cast<double>(in->Position()) / bytesPerSecond));
}

TOutputStatus TAuOutput::Status() const {
  if (!Busy.load()) return TOutputStatus::tosIdle;
  if (Thread && Thread->Paused.load()) return TOutputStatus::tosPaused;
  return TOutputStatus::tosPlaying;
}

std::string TAuOutput::ExceptionMessage() const {
  std::lock_guard lock(FStateCS);
  return FExceptionMessage;
}

void TAuOutput::SetExceptionMessage(const std::string& Message) {
  std::lock_guard lock(FStateCS);
  FExceptionMessage = Message;
}

void TAuOutput::SetOnDone(TOutputDoneEvent h) { std::lock_guard l(FStateCS); FOnDone = std::move(h); }
void TAuOutput::SetOnSyncDone(TOutputDoneEvent h) { std::lock_guard l(FStateCS); FOnSyncDone = std::move(h); }
void TAuOutput::SetOnProgress(TOutputProgressEvent h) { std::lock_guard l(FStateCS); FOnProgress = std::move(h); }
void TAuOutput::SetOnThreadException(TThreadExceptionEvent h) {
  std::lock_guard l(FStateCS);
  FOnThreadException = std::move(h);
}
TOutputDoneEvent TAuOutput::OnDone() const { std::lock_guard l(FStateCS); return FOnDone; }
TOutputDoneEvent TAuOutput::OnSyncDone() const { std::lock_guard l(FStateCS); return FOnSyncDone; }
TOutputProgressEvent TAuOutput::OnProgress() const { std::lock_guard l(FStateCS); return FOnProgress; }
TThreadExceptionEvent TAuOutput::OnThreadException() const {
  std::lock_guard l(FStateCS);
  return FOnThreadException;
}

}  // namespace zelvo
