// The hand-offs between the main thread, an output's worker and the event thread.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <string>
#include <thread>

#include "FakeComponents.h"

using namespace zelvo;
using namespace zelvo::testing;
using namespace std::chrono_literals;

namespace {

struct Counters {
  std::atomic<int> done{0}, progress{0}, errors{0};
};

void Wire(FakeOutput& out, Counters& c) {
  out.SetOnDone([&](TComponent*) { ++c.done; });
  out.SetOnProgress([&](TComponent*) { ++c.progress; });
  out.SetOnThreadException([&](TComponent*) { ++c.errors; });
}

}  // namespace

// Tests that act on a running stream hold it here: an optimised build reads a whole fake input
// in a few milliseconds, which could end the run before the test's Stop, Pause or Abort.
constexpr size_t kUnfinished = size_t{1} << 16;

TEST(PipelineRun, DeliversAllDataThenOnDoneOnTheMainThread) {
  FakeInput in(10000);
  FakeOutput out;
  Counters c;
  std::thread::id doneThread;
  out.SetOnDone([&](TComponent* sender) {
    EXPECT_EQ(sender, &out);
    doneThread = std::this_thread::get_id();
    ++c.done;
  });
  out.SetOnProgress([&](TComponent*) { ++c.progress; });
  out.SetInput(&in);
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return c.done == 1; }));
  EXPECT_EQ(doneThread, std::this_thread::get_id());
  ASSERT_EQ(out.received.size(), 10000u);
  for (size_t i = 0; i < out.received.size(); ++i) ASSERT_EQ(out.received[i], i & 0xFF);
  EXPECT_GE(c.progress.load(), 1);
  EXPECT_LE(c.progress.load(), 101);
  EXPECT_EQ(out.prepares, 1);
  EXPECT_EQ(out.finishes, 1);
  EXPECT_EQ(in.flushes, 1);
  EXPECT_EQ(out.Status(), TOutputStatus::tosIdle);
  EXPECT_EQ(out.Progress(), 100);
}

TEST(PipelineRun, RunFromOnDoneStartsTheNextRunAndBusyRunIsRefused) {
  FakeInput in(4096);
  FakeOutput out;
  std::atomic<int> done{0};
  std::string busyMessage;
  out.SetInput(&in);
  out.SetOnDone([&](TComponent*) {
    if (++done < 3) out.Run();
  });
  out.onChunk = [] { std::this_thread::sleep_for(50us); };
  out.Run();
  try {
    out.Run();
  } catch (const EAuException& e) {
    busyMessage = e.what();
  }
  EXPECT_EQ(busyMessage, "Component is Busy");
  ASSERT_TRUE(PumpUntil([&] { return done == 3; }));
  EXPECT_EQ(out.prepares, 3);
  EXPECT_EQ(out.received.size(), 3u * 4096u);  // the refused Run did not disturb the first
}

TEST(PipelineRun, RunWithoutInputRaisesAndALaterRunWorks) {
  FakeOutput out;
  try {
    out.Run();
    FAIL() << "Run without input must raise";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "Input is not assigned");
  }
  EXPECT_EQ(out.Status(), TOutputStatus::tosIdle);
  FakeInput in(100);
  Counters c;
  Wire(out, c);
  out.SetInput(&in);
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return c.done == 1; }));
}

TEST(PipelineRun, SynchronousStopFromOnProgressSuppressesOnDoneAndNextRunWorks) {
  FakeInput in(1 << 20, 64);
  FakeOutput out;
  Counters c;
  out.SetInput(&in);
  out.SetOnDone([&](TComponent*) { ++c.done; });
  out.SetOnProgress([&](TComponent*) {
    if (++c.progress == 3) out.Stop(false);
  });
  // However fast the worker is, the run is still unfinished when the stop comes.
  out.holdAt = size_t{1} << 19;
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return !out.IsBusy() && c.progress >= 3; }));
  ASSERT_TRUE(DeliverPendingEvents());  // any stray event would have come before this
  EXPECT_EQ(c.done, 0);
  EXPECT_EQ(c.progress, 3);  // progress queued behind the stop was dropped
  EXPECT_EQ(out.finishes, 1);
  EXPECT_TRUE(out.stoppedSeenInFinish);
  EXPECT_LT(out.received.size(), size_t{1} << 20);

  out.SetOnProgress(nullptr);
  out.holdAt = SIZE_MAX;
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return c.done == 1; }));
  EXPECT_EQ(out.received.size() % 32, 0u);
}

// A stop that comes when the run has already ended (a stop button pressed as the file
// finishes) belongs to no run: the next run is not taken for a stopped one.
TEST(PipelineRun, AStopAfterTheRunEndedDoesNotMarkTheNextRun) {
  FakeInput in(4096);
  FakeOutput out;
  Counters c;
  Wire(out, c);
  out.SetInput(&in);
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return c.done == 1 && !out.IsBusy(); }));
  out.Stop(false);
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return c.done == 2; }));
  EXPECT_FALSE(out.stoppedSeenInFinish);
  EXPECT_EQ(out.finishes, 2);
}

TEST(PipelineRun, AsynchronousStopReturnsAtOnceAndOnDoneFollows) {
  FakeInput in(1 << 22, 64);
  FakeOutput out;
  Counters c;
  Wire(out, c);
  out.SetInput(&in);
  out.holdAt = kUnfinished;
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return out.receivedBytes > 0; }));
  out.Stop(true);
  ASSERT_TRUE(PumpUntil([&] { return c.done == 1; }));
  EXPECT_TRUE(out.stoppedSeenInFinish);
  EXPECT_LT(out.received.size(), size_t{1} << 22);
}

TEST(PipelineRun, StopFromTheWorkerRaises) {
  FakeInput in(1000);
  FakeOutput out;
  std::string message;
  std::atomic<bool> syncDone{false};
  Counters c;
  Wire(out, c);
  out.SetInput(&in);
  out.SetOnSyncDone([&](TComponent*) {
    try {
      out.Stop(false);
    } catch (const EAuException& e) {
      message = e.what();
    }
    syncDone = true;
  });
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return c.done == 1; }));
  EXPECT_TRUE(syncDone);
  EXPECT_EQ(message, "You are trying to stop this thread from the thread itself!");
}

TEST(PipelineRun, FailedPrepareReportsAndFinishesOnce) {
  FakeInput in(1000);
  FakeOutput out;
  Counters c;
  std::string seenInHandler;
  out.SetOnThreadException([&](TComponent*) {
    ++c.errors;
    seenInHandler = out.ExceptionMessage();
    EXPECT_EQ(c.done, 0);  // the error comes before OnDone
  });
  out.SetOnDone([&](TComponent*) { ++c.done; });
  out.onPrepare = [] { throw EAuException("Cannot open the source"); };
  out.SetInput(&in);
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return c.done == 1; }));
  EXPECT_EQ(c.errors, 1);
  EXPECT_EQ(seenInHandler, "Cannot open the source");
  EXPECT_EQ(out.ExceptionMessage(), "Cannot open the source");
  EXPECT_EQ(out.finishes, 1);
  EXPECT_EQ(out.Status(), TOutputStatus::tosIdle);
  out.onPrepare = nullptr;
  out.Run();
  EXPECT_EQ(out.ExceptionMessage(), "");  // cleared by Run
  ASSERT_TRUE(PumpUntil([&] { return c.done == 2; }));
}

TEST(PipelineRun, AFailureWhileFinishingTheTargetIsReportedNotDropped) {
  FakeInput in(1000);
  FakeOutput out;
  Counters c;
  Wire(out, c);
  out.onFinish = [] { throw EAuException("Error writing wave file"); };
  out.SetInput(&in);
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return c.done == 1; }));
  EXPECT_EQ(out.ExceptionMessage(), "Error writing wave file");
  EXPECT_EQ(c.errors, 1);
  EXPECT_EQ(out.Status(), TOutputStatus::tosIdle);
  // An earlier error of the run is the one kept and reported, once.
  out.onPrepare = [] { throw EAuException("first"); };
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return c.done == 2; }));
  EXPECT_EQ(out.ExceptionMessage(), "first");
  EXPECT_EQ(c.errors, 2);
}

TEST(PipelineRun, InputInitFailureSurfacesAsTheRunsError) {
  FakeInput in(1000);
  in.onInit = [] { throw std::runtime_error("bad header"); };
  FakeOutput out;
  Counters c;
  Wire(out, c);
  out.SetInput(&in);
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return c.done == 1; }));
  EXPECT_EQ(out.ExceptionMessage(), "bad header");
  EXPECT_EQ(c.errors, 1);
}

TEST(PipelineRun, AHandlerThatThrowsDoesNotEndEventDelivery) {
  std::string reported;
  SetHandlerErrorReporter([&](const std::string& m) { reported = m; });
  FakeInput in(2000);
  FakeOutput out;
  std::atomic<int> done{0};
  out.SetInput(&in);
  out.SetOnProgress([](TComponent*) { throw EAuException("handler failed"); });
  out.SetOnDone([&](TComponent*) { ++done; });
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return done == 1; }));
  EXPECT_EQ(reported, "handler failed");
  SetHandlerErrorReporter(nullptr);
}

TEST(PipelineRun, PauseAndResume) {
  FakeInput in(1 << 17, 64);
  FakeOutput out;
  Counters c;
  Wire(out, c);
  try {
    out.Pause();
    FAIL();
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "Input is not assigned.");
  }
  out.SetInput(&in);
  out.Pause();  // idle: nothing
  EXPECT_EQ(out.Status(), TOutputStatus::tosIdle);
  out.onChunk = [] { std::this_thread::sleep_for(20us); };
  out.Run();
  // A pause asked for before the worker has started streaming is forgotten by design.
  ASSERT_TRUE(PumpUntil([&] { return out.receivedBytes > 0; }));
  out.Resume();  // running, not paused: nothing
  EXPECT_EQ(out.Status(), TOutputStatus::tosPlaying);
  out.Pause();
  // Pause returns once the worker waits in its pause: nothing moves until Resume.
  EXPECT_EQ(out.Status(), TOutputStatus::tosPaused);
  const size_t atPause = out.receivedBytes;
  // A second Pause changes nothing and returns at once; one Resume resumes.
  const auto before = std::chrono::steady_clock::now();
  out.Pause();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(out.Status(), TOutputStatus::tosPaused);
  EXPECT_EQ(out.receivedBytes, atPause);
  out.Resume();
  EXPECT_EQ(out.Status(), TOutputStatus::tosPlaying);
  ASSERT_TRUE(PumpUntil([&] { return c.done == 1; }, 60s));
  EXPECT_EQ(out.received.size(), size_t{1} << 17);
}

TEST(PipelineRun, StopWhilePausedEndsTheRun) {
  FakeInput in(1 << 22, 64);
  FakeOutput out;
  Counters c;
  Wire(out, c);
  out.SetInput(&in);
  out.holdAt = kUnfinished;
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return out.receivedBytes > 0; }));
  out.Pause();
  ASSERT_EQ(out.Status(), TOutputStatus::tosPaused);
  out.Stop(false);
  EXPECT_EQ(out.Status(), TOutputStatus::tosIdle);
  EXPECT_EQ(out.finishes, 1);
}

TEST(PipelineRun, DestroyingARunningOutputStopsItWithoutOnDone) {
  FakeInput in(1 << 24, 64);
  std::atomic<int> done{0};
  {
    FakeOutput out;
    out.SetInput(&in);
    out.SetOnDone([&](TComponent*) { ++done; });
    out.holdAt = kUnfinished;
    out.Run();
    ASSERT_TRUE(PumpUntil([&] { return out.receivedBytes > 0; }));
  }
  // The last output ended the event thread: no event can come any more.
  EXPECT_EQ(TEventHandler::Instance(), nullptr);
  EXPECT_EQ(done, 0);
}

TEST(PipelineRun, DestroyingTheInputDisconnectsIt) {
  FakeOutput out;
  {
    FakeInput in(10);
    out.SetInput(&in);
    EXPECT_EQ(out.Input(), &in);
  }
  EXPECT_EQ(out.Input(), nullptr);
}

TEST(PipelineRun, AbortFinishesOnTheCallerAndLeavesTheOutputUnusable) {
  FakeInput in(1 << 24, 64);
  FakeOutput out;
  Counters c;
  Wire(out, c);
  out.SetInput(&in);
  out.holdAt = kUnfinished;
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return out.receivedBytes > 0; }));
  out.Abort();
  EXPECT_EQ(out.finishes, 1);
  EXPECT_EQ(out.Status(), TOutputStatus::tosIdle);
  ASSERT_TRUE(DeliverPendingEvents());
  EXPECT_EQ(c.done, 0);
  EXPECT_THROW(out.Run(), EAuException);
}

TEST(PipelineRun, BlockingRunRunsOnTheCaller) {
  FakeInput in(5000);
  FakeOutput out;
  Counters c;
  Wire(out, c);
  out.SetInput(&in);
  out.BlockingRun();
  EXPECT_EQ(out.received.size(), 5000u);
  EXPECT_EQ(out.finishes, 1);
  ASSERT_TRUE(DeliverPendingEvents());
  EXPECT_EQ(c.done + c.progress, 0);  // no events
}

TEST(PipelineRun, DelayAcceptsAtMost100) {
  FakeOutput out;
  out.SetDelay(50);
  EXPECT_EQ(out.Delay(), 50);
  out.SetDelay(150);
  EXPECT_EQ(out.Delay(), 50);
  out.SetDelay(5);
  EXPECT_EQ(out.Delay(), 5);
}

TEST(PipelineRun, ManyOutputsShareOneEventThread) {
  FakeInput in1(30000), in2(30000), in3(30000);
  FakeOutput o1, o2, o3;
  std::atomic<int> done{0};
  const std::pair<FakeOutput*, FakeInput*> pairs[] = {{&o1, &in1}, {&o2, &in2}, {&o3, &in3}};
  for (const auto& [out, in] : pairs) {
    out->SetInput(in);
    out->SetOnDone([&](TComponent*) { ++done; });
    out->Run();
  }
  ASSERT_TRUE(PumpUntil([&] { return done == 3; }));
  EXPECT_EQ(o1.received.size() + o2.received.size() + o3.received.size(), 90000u);
}

// OnSyncDone runs on the worker: a Run from there follows on at once instead of waiting for
// the worker to take it (the worker itself), and OnDone comes once, after the last run.
TEST(PipelineRun, RunFromOnSyncDoneStartsTheNextRun) {
  FakeInput in(4096);
  FakeOutput out;
  std::atomic<int> syncDone{0}, done{0};
  out.SetInput(&in);
  out.SetOnSyncDone([&](TComponent*) {
    if (++syncDone < 3) out.Run();
  });
  out.SetOnDone([&](TComponent*) { ++done; });
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return done == 1; }));
  EXPECT_EQ(syncDone, 3);
  EXPECT_EQ(out.prepares, 3);
  EXPECT_EQ(out.finishes, 3);
  EXPECT_EQ(out.received.size(), 3u * 4096u);
  ASSERT_TRUE(DeliverPendingEvents());
  EXPECT_EQ(done, 1);
  // And the output is usable, and can be destroyed, afterwards.
  out.SetOnSyncDone(nullptr);
  out.Run();
  ASSERT_TRUE(PumpUntil([&] { return done == 2; }));
}

// A handler may destroy its own output (OnDone and OnProgress run on the main thread,
// OnSyncDone on the worker): the output goes without waiting for the handler, which is the
// caller, and without throwing from its destructor.
enum class THandlerKind { OnDone, OnProgress, OnSyncDone };
struct DestroyCase {
  const char* name;
  THandlerKind kind;
};

class PipelineDestroyFromHandler : public ::testing::TestWithParam<DestroyCase> {};

TEST_P(PipelineDestroyFromHandler, TheOutputGoesAndTheNextOneWorks) {
  FakeInput in(1 << 20, 64);
  auto out = std::make_unique<FakeOutput>();
  std::atomic<bool> destroyed{false};
  auto destroy = [&](TComponent*) {
    if (destroyed) return;
    out.reset();
    destroyed = true;
  };
  switch (GetParam().kind) {
    case THandlerKind::OnDone: out->SetOnDone(destroy); break;
    case THandlerKind::OnProgress: out->SetOnProgress(destroy); break;
    case THandlerKind::OnSyncDone: out->SetOnSyncDone(destroy); break;
  }
  out->SetInput(&in);
  out->Run();
  ASSERT_TRUE(PumpUntil([&] { return destroyed.load(); }));
  // It was the last output: the event thread ends too (at once, or as the handler returned).
  EXPECT_EQ(TEventHandler::Instance(), nullptr);

  // Everything still works for a new output (a new event thread, a new worker).
  FakeInput again(4096);
  FakeOutput next;
  std::atomic<int> done{0};
  next.SetInput(&again);
  next.SetOnDone([&](TComponent*) { ++done; });
  next.Run();
  ASSERT_TRUE(PumpUntil([&] { return done == 1; }));
  EXPECT_EQ(next.received.size(), 4096u);
}

INSTANTIATE_TEST_SUITE_P(Handlers, PipelineDestroyFromHandler,
                         ::testing::Values(DestroyCase{"OnDone", THandlerKind::OnDone},
                                           DestroyCase{"OnProgress", THandlerKind::OnProgress},
                                           DestroyCase{"OnSyncDone", THandlerKind::OnSyncDone}),
                         [](const ::testing::TestParamInfo<DestroyCase>& info) { return info.param.name; });

// The worker's niceness as the worker itself reads it, in OnSyncDone.
int NiceOfARun(FakeOutput& out, FakeInput& in) {
  std::atomic<int> nice{-100};
  std::atomic<bool> done{false};
  out.SetInput(&in);
  out.SetOnSyncDone([&](TComponent*) {
    nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  });
  out.SetOnDone([&](TComponent*) { done = true; });
  out.Run();
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
  return nice;
}

// A priority set at once after creation (before the worker has started), between runs or
// during a run reaches the worker. Only lowering is tried: raising needs a right.
TEST(PipelineRun, ThreadPriorityAppliesWheneverItIsSet) {
  FakeInput in(4096);
  FakeOutput out;
  out.SetThreadPriority(TThreadPriority::tpLower);
  EXPECT_EQ(out.ThreadPriority(), TThreadPriority::tpLower);
  EXPECT_EQ(NiceOfARun(out, in), 5);
  out.SetThreadPriority(TThreadPriority::tpLowest);
  EXPECT_EQ(NiceOfARun(out, in), 10);
  out.onChunk = [&out] {
    if (out.receivedBytes >= 1024) out.SetThreadPriority(TThreadPriority::tpIdle);
  };
  EXPECT_EQ(NiceOfARun(out, in), 19);
}
