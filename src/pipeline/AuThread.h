#pragma once
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AutoResetEvent.h"

namespace zelvo {

class TAuOutput;

// The worker thread of one output: created running with the output, parked between runs,
// ended with the output.
class TAuThread {
 public:
  explicit TAuThread(TAuOutput* AParent);
  ~TAuThread();
  TAuThread(const TAuThread&) = delete;
  TAuThread& operator=(const TAuThread&) = delete;

  // Ask the worker for a run and wait until it has taken it; on the worker itself (a handler
  // it runs) the request is kept and taken as soon as the current run has ended.
  void SoftWake();
  void SoftPause();     // worker: enter a pause until SoftSleepEvent is signalled
  bool WaitForPause(std::chrono::milliseconds timeout);  // true once the worker entered its pause
  // True once the worker has parked after its run (or finished), at the latest after timeout.
  bool WaitParked(std::chrono::milliseconds timeout);
  void Terminate();     // request the end and wake the worker
  void WaitFor();       // join
  bool IsWorkerThread() const { return std::this_thread::get_id() == FThread.get_id(); }
  bool Finished() const { return FFinished.load(); }
  // Kept and applied as soon as the worker runs, so a priority set before that is not lost.
  void SetPriorityNice(int nice);

  AutoResetEvent PauseEvent;
  AutoResetEvent SoftSleepEvent;
  std::atomic<bool> DoNotify{true};
  std::atomic<bool> Stopped{false};
  std::atomic<bool> Stop{false};
  std::atomic<bool> SetPause{false};
  std::atomic<bool> Paused{false};
  std::atomic<int32_t> Delay{0};
  std::atomic<bool> Sleeping{false};
  std::atomic<bool> AbortRequested{false};
  TAuOutput* const Parent;

 private:
  enum class TRunEnd { reFinished, reAborted, reDestroyed };
  void Execute();
  void Park();
  bool TakeRunRequest();
  bool RunRequestPending();
  TRunEnd OneRun(TAuOutput* out);
  void ApplyPriority();
  void ReportRunError(TAuOutput* out, const std::string& message);

  std::mutex FParkCS;
  std::condition_variable FParkCond;
  bool FRunRequested = false;  // under FParkCS
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<int> FTid{0};
  std::atomic<int> FNice{0};
  // Set when the output (and this object) is destroyed by a handler the worker runs: the worker
  // then leaves without touching either again. Shared, so the worker can still read it.
  std::shared_ptr<std::atomic<bool>> FDestroyedByHandler = std::make_shared<std::atomic<bool>>(false);
  std::thread FThread;
};

}  // namespace zelvo
