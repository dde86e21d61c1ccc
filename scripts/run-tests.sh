#!/usr/bin/env bash
# Builds and runs every test: the whole tree under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the pipeline again under ThreadSanitizer. Exits non-zero when anything fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

configure() {  # configure DIR ARGS...
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
  fi
}

# Tests open windows on Qt's offscreen platform and play through SDL2's dummy driver.
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

echo "== build (ASan/UBSan)"
configure "$here/build/test" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  "-DZELVO_SANITIZE=address;undefined"
cmake --build "$here/build/test" -j "$jobs"

echo "== build (TSan, pipeline)"
configure "$here/build/tsan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DZELVO_SANITIZE=thread -DZELVO_ONLY_PIPELINE=ON
cmake --build "$here/build/tsan" -j "$jobs"

status=0
echo "== tests (ASan/UBSan)"
(cd "$here/build/test" && ctest --output-on-failure -j "$jobs" "$@") || status=1
echo "== tests (TSan, pipeline)"
(cd "$here/build/tsan" && ctest --output-on-failure -j "$jobs" "$@") || status=1
exit $status
