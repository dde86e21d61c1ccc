#pragma once
// Runs a TMP3Out on its worker as the program does, pumping the main-thread queue until the
// run's OnDone arrives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "Au_LAME.h"

namespace zelvo::testing {

struct RunOutcome {
  bool done = false;
  bool threadException = false;
  std::string message;  // ExceptionMessage after the run
};

inline RunOutcome RunToEnd(TMP3Out& out) {
  RunOutcome outcome;
  std::atomic<bool> done{false}, failed{false};
  out.SetOnDone([&done](TComponent*) { done = true; });
  out.SetOnThreadException([&failed](TComponent*) { failed = true; });
  out.Run();
  // A generous bound, only so that a hung run fails instead of blocking the suite.
  outcome.done = PumpUntil([&done] { return done.load(); }, std::chrono::minutes(5));
  outcome.threadException = failed.load();
  outcome.message = out.ExceptionMessage();
  out.SetOnDone(nullptr);
  out.SetOnThreadException(nullptr);
  return outcome;
}

}  // namespace zelvo::testing
