#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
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

  void SoftWake();      // ask the worker for a run and wait until it has taken it
  void SoftPause();     // worker: enter a pause until SoftSleepEvent is signalled
  bool WaitForPause();  // wait at most 5000 ms for the worker to enter its pause
  void Terminate();     // request the end and wake the worker
  void WaitFor();       // join
  bool IsWorkerThread() const { return std::this_thread::get_id() == FThread.get_id(); }
  bool Finished() const { return FFinished.load(); }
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
  void Execute();
  void Park();
  bool TakeRunRequest();
  bool OneRun(TAuOutput* out);
  void ReportRunError(TAuOutput* out, const std::string& message);

  std::mutex FParkCS;
  std::condition_variable FParkCond;
  bool FRunRequested = false;  // under FParkCS
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<int> FTid{0};
  std::thread FThread;
};

}  // namespace zelvo
