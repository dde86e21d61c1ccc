#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "AuInput.h"
#include "Component.h"

namespace zelvo {

class TAuThread;

using TOutputDoneEvent = std::function<void(TComponent* Sender)>;
using TOutputProgressEvent = std::function<void(TComponent* Sender)>;
using TThreadExceptionEvent = std::function<void(TComponent* Sender)>;
using TGenericEvent = std::function<void(TComponent* Sender)>;

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
enum class TOutputStatus { tosPlaying, tosPaused, tosIdle };

// Base of every writer. Each output owns a worker thread that parks between runs; Run wakes
// it to prepare the target, pull PCM from Input block by block and finish the target.
// Progress, errors and completion reach the main thread through the event thread.
//
// A concrete output's destructor must call Shutdown() first: it stops a running worker
// while the derived object (whose ProcessChunk the worker may be in) is still whole.
class TAuOutput : public TComponent {
 public:
  explicit TAuOutput(TComponent* AOwner = nullptr);
  ~TAuOutput() override;

  TAuInput* Input() const { return FInput.load(); }
  virtual void SetInput(TAuInput* Value);

  void Run();
  void Stop(bool Async);
  void Pause();
  void Resume();
  void Abort();
  void BlockingRun();
  // Stops a run synchronously and ends the worker; idempotent. Called by destructors, also
  // when a handler of this output destroys it.
  void Shutdown() noexcept;

  int32_t Delay() const;
  void SetDelay(int32_t Value);
  TThreadPriority ThreadPriority() const;
  void SetThreadPriority(TThreadPriority Value);

  int32_t Progress();
  int32_t TimeElapsed();
  TOutputStatus Status() const;
  std::string ExceptionMessage() const;
  bool IsBusy() const { return Busy.load(); }

  void SetOnDone(TOutputDoneEvent h);
  void SetOnSyncDone(TOutputDoneEvent h);
  void SetOnProgress(TOutputProgressEvent h);
  void SetOnThreadException(TThreadExceptionEvent h);
  TOutputDoneEvent OnDone() const;
  TOutputDoneEvent OnSyncDone() const;
  TOutputProgressEvent OnProgress() const;
  TThreadExceptionEvent OnThreadException() const;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual bool ProcessChunk(bool Abort) = 0;
  virtual void FinishOutput() = 0;
  virtual void PrepareOutput() = 0;

  // Init()s the input for this run. EndInput() flushes it once when the run ends, whichever
  // way it ends (finished, stopped, or failed part-way), and not at all when it was never
  // initialised; it returns the flush's error text, empty when there was none.
  void BeginInput(TAuInput& In);
  std::string EndInput() noexcept;

  std::atomic<bool> FStopped{false};
  std::atomic<bool> CanOutput{false};
  std::atomic<bool> Busy{false};
  int32_t CurProgr = 0;  // worker only

 private:
  friend class TAuThread;
  friend class TEventHandler;
  void FinishStep();
  void PrepareRun();
  void SetExceptionMessage(const std::string& Message);

  mutable std::mutex FStateCS;  // guards the message and the handlers
  std::string FExceptionMessage;
  TOutputDoneEvent FOnDone, FOnSyncDone;
  TOutputProgressEvent FOnProgress;
  TThreadExceptionEvent FOnThreadException;
  std::atomic<TAuInput*> FInput{nullptr};
  std::mutex RunCS;
  std::unique_ptr<TAuThread> Thread;
  std::atomic<bool> FAborted{false};
  bool FShutDown = false;
  bool FInputInitialised = false;  // worker only: this run Init()ed the input
  bool FHaveEventThread = false;
  TThreadPriority FPriority = TThreadPriority::tpNormal;
};

}  // namespace zelvo
