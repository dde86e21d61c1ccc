#!/usr/bin/env bash
# Builds and runs every test: the whole tree under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the threaded parts (pipeline, run engine, command line, the Windows Media stand-in's
# reader, writer and network sink, the preview player) again under ThreadSanitizer.
# With CI=true it also: treats compiler warnings as errors; runs the ASan suite a second time
# with no locale set (LANG, LC_*, LANGUAGE unset); builds the optimised tree with its tests
# (warning-free) and repeats the pipeline tests there; and runs each fuzz target over its seed
# corpus for a short, bounded time. Exits non-zero when anything fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
ci=false
if [ "${CI:-}" = true ]; then ci=true; fi
werror=-DZELVO_WERROR=OFF
if $ci; then werror=-DZELVO_WERROR=ON; fi

configure() {  # configure DIR ARGS... (again whenever the arguments change)
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$dir/.configured-with" 2>/dev/null)" != "$*" ]; then
    cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
    echo "$*" >"$dir/.configured-with"
  fi
}

phase() { echo "== $* ($(date +%T))"; }

# Tests open windows on Qt's offscreen platform and play through SDL2's dummy driver.
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/tsan.supp}"

# The ThreadSanitizer pass: everything that runs threads, without the window.
tsan_targets=(pipeline_tests run_tests preview_tests cli_tests wmvcore_tests winmedia_tests
              winmedia_writer_tests winmedia_e2e_tests zelvo-convert wmvcore mp4ff)
tsan_labels='^(pipeline|run|preview|cli|winmedia)$'

phase "build (ASan/UBSan)"
configure "$here/build/test" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  "-DZELVO_SANITIZE=address;undefined" "$werror"
cmake --build "$here/build/test" -j "$jobs"

phase "build (TSan: pipeline, run, preview, command line, Windows Media stand-in)"
configure "$here/build/tsan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DZELVO_SANITIZE=thread -DZELVO_ONLY_PIPELINE=OFF -DZELVO_BUILD_APP=OFF "$werror"
cmake --build "$here/build/tsan" -j "$jobs" --target "${tsan_targets[@]}"

# Every failed step is named again at the very end, with the tests that failed in it, so the
# last lines of a long log say what went wrong.
failures=()
failed() {  # failed STEP [BUILD_DIR_OF_A_CTEST_RUN]
  local what="$1"
  if [ -n "${2:-}" ] && [ -s "$2/Testing/Temporary/LastTestsFailed.log" ]; then
    what+=": $(cut -d: -f2- "$2/Testing/Temporary/LastTestsFailed.log" | paste -sd' ')"
  fi
  failures+=("$what")
}

phase "tests (ASan/UBSan)"
(cd "$here/build/test" && ctest --output-on-failure -j "$jobs" "$@") ||
  failed "tests (ASan/UBSan)" "$here/build/test"
phase "tests (TSan)"
# The fidelity matrix is left to the ASan pass: it is a hundred conversions of the same command
# line, not a threaded part of its own, and its program is not built in this tree.
(cd "$here/build/tsan" && ctest --output-on-failure -j "$jobs" -L "$tsan_labels" -LE '^fidelity$' "$@") ||
  failed "tests (TSan)" "$here/build/tsan"

if $ci; then
  phase "tests (ASan/UBSan, no locale set)"
  unset_locale=(-u LANG -u LANGUAGE)
  for name in $(env | sed -n 's/^\(LC_[A-Z_]*\)=.*/\1/p'); do unset_locale+=(-u "$name"); done
  (cd "$here/build/test" && env "${unset_locale[@]}" ctest --output-on-failure -j "$jobs" "$@") ||
    failed "tests (no locale set)" "$here/build/test"

  phase "build (optimised, with tests)"
  configure "$here/build/release-tests" -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=ON "$werror"
  if cmake --build "$here/build/release-tests" -j "$jobs"; then
    phase "tests (optimised: the pipeline's hand-offs, many times over)"
    "$here/build/release-tests/bin/pipeline_tests" --gtest_repeat=50 --gtest_brief=1 ||
      failed "tests (optimised pipeline, repeated)"
  else
    failed "build (optimised, with tests)"
  fi

  phase "fuzz (each target over its seed corpus, bounded)"
  CC=clang CXX=clang++ configure "$here/build/fuzz" -DZELVO_BUILD_FUZZ=ON -DZELVO_BUILD_TESTS=OFF \
    -DZELVO_BUILD_APP=OFF "-DZELVO_SANITIZE=address;undefined" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$werror"
  cmake --build "$here/build/fuzz" -j "$jobs"
  "$here/scripts/fuzz-seeds.sh" "$here/build/fuzz/bin" "${ZELVO_FUZZ_SECONDS:-20}" || failed "fuzz"
fi
phase "end"
if [ ${#failures[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failures[@]}"
  exit 1
fi
echo "all passed"
