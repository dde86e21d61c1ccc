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

status=0
phase "tests (ASan/UBSan)"
(cd "$here/build/test" && ctest --output-on-failure -j "$jobs" "$@") || status=1
phase "tests (TSan)"
(cd "$here/build/tsan" && ctest --output-on-failure -j "$jobs" -L "$tsan_labels" "$@") || status=1

if $ci; then
  phase "tests (ASan/UBSan, no locale set)"
  unset_locale=(-u LANG -u LANGUAGE)
  for name in $(env | sed -n 's/^\(LC_[A-Z_]*\)=.*/\1/p'); do unset_locale+=(-u "$name"); done
  (cd "$here/build/test" && env "${unset_locale[@]}" ctest --output-on-failure -j "$jobs" "$@") || status=1

  phase "build (optimised, with tests)"
  # Warnings are shown here but not fatal: GCC 12's optimiser still reports false overreads in
  # libstdc++'s vector::insert inside one test (FLACOutTest) that are not this project's code.
  configure "$here/build/release-tests" -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=ON -DZELVO_WERROR=OFF
  cmake --build "$here/build/release-tests" -j "$jobs" || status=1
  phase "tests (optimised: the pipeline's hand-offs, many times over)"
  "$here/build/release-tests/bin/pipeline_tests" --gtest_repeat=50 --gtest_brief=1 || status=1

  phase "fuzz (each target over its seed corpus, bounded)"
  CC=clang CXX=clang++ configure "$here/build/fuzz" -DZELVO_BUILD_FUZZ=ON -DZELVO_BUILD_TESTS=OFF \
    -DZELVO_BUILD_APP=OFF "-DZELVO_SANITIZE=address;undefined" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$werror"
  cmake --build "$here/build/fuzz" -j "$jobs"
  "$here/scripts/fuzz-seeds.sh" "$here/build/fuzz/bin" "${ZELVO_FUZZ_SECONDS:-20}" || status=1
fi
phase "end"
exit $status
