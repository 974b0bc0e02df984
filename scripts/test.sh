#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite: once in the normal
# build, then the Qt-free libraries and tools again under AddressSanitizer and UBSan (built with
# clang, together with the fuzz harnesses, which then run for a bounded time each).
# QM_SKIP_SANITIZERS=1 leaves out the second pass; QM_FUZZ_SECONDS sets the time of each harness.
# The names are checked after the first build (scripts/lint.sh, QM_LINT=0 leaves it out).
# The end-to-end run comes last (scripts/e2e.sh, about eight minutes; QM_E2E=0 leaves it out).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
jobs="$(nproc)"

build="${QM_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$jobs"
# The naming convention (.clang-tidy); QM_LINT=0 leaves it out.
if [ "${QM_LINT:-1}" = 1 ]; then
  bash "$root/scripts/lint.sh" "$build"
fi

if [ "${QM_SKIP_SANITIZERS:-0}" != 1 ]; then
  asan="${build}-asan"
  CC=clang CXX=clang++ cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQM_SANITIZE=ON -DQM_BUILD_FUZZ=ON -DQM_BUILD_GUI=OFF -DQM_BUILD_BENCH=OFF >/dev/null
  cmake --build "$asan" --parallel "$jobs"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
  (cd "$asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure --parallel "$jobs" --timeout 600)
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    bash "$root/scripts/fuzz.sh" "$asan" "${QM_FUZZ_SECONDS:-5}"
fi

cd "$build"
ctest --output-on-failure --parallel "$jobs" --timeout 300

# The suite as a user meets it; without Xvfb or root it says so and skips.
if [ "${QM_E2E:-1}" = 1 ]; then
  QM_BUILD_DIR="$build" QM_JOBS="$jobs" bash "$root/scripts/e2e.sh"
fi
