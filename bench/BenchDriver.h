#pragma once
// What the benchmark drivers share: running an output on the pipeline's own worker thread to
// its end, as the converter does, with the run's error on standard error.
#include <chrono>
#include <cstdio>
#include <string>

#include "Au_Classes.h"

namespace zelvo::bench {

// Returns the process's exit status: 0 when the run finished, 1 when it failed (the message
// is printed after name).
inline int RunToEnd(TAuOutput& out, const std::string& name) {
  bool done = false, failed = false;
  out.SetOnThreadException([&](TComponent*) { failed = true; });
  out.SetOnDone([&](TComponent*) { done = true; });
  out.Run();
  PumpUntil([&] { return done; }, std::chrono::hours(1));
  if (failed || !done) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), out.ExceptionMessage().c_str());
    return 1;
  }
  return 0;
}

}  // namespace zelvo::bench
