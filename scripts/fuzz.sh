#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang with AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/
# and runs them.
#   scripts/fuzz.sh            runs every target once over its seed corpus (fuzz/corpus/<target>/): a regression
#                              test; prints "fuzz <target>: ok" or "... FAILED" per target, exits non-zero on a failure
#   scripts/fuzz.sh SECONDS    fuzzes each target for SECONDS, starting from its seeds; what it finds new is kept
#                              in build-fuzz/corpus/<target>/ (the committed seeds stay as they are), a crash in
#                              build-fuzz/findings/<target>/
#   scripts/fuzz.sh --build-only   only builds the targets; scripts/fuzz.sh --run-only runs them over their seeds
#                              without building (the full test command builds while other tests run)
# Exits 2, saying so, when clang is missing; under CI (CI=true) the targets are never skipped: a missing clang fails
# the run (exit 1).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-}
build_step=1
run_step=1
case "$seconds" in
  --build-only) run_step=0; seconds= ;;
  --run-only) build_step=0; seconds= ;;
esac
if [ -n "$seconds" ] && ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS | --build-only | --run-only]" >&2
  exit 64
fi

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
  if [ "${CI:-}" = true ]; then
    echo "fuzz: failed, clang++ is not installed (scripts/setup.sh installs it; under CI the targets are never skipped)"
    exit 1
  fi
  echo "fuzz: skipped, clang++ is not installed (scripts/setup.sh installs it)"
  exit 2
fi
build="$root/build-fuzz"
jobs=${VARKOLIN_JOBS:-$(nproc)}
if [ "$build_step" -eq 1 ]; then
  if ! cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER="$cxx" >/dev/null ||
    ! cmake --build "$build" -j "$jobs" >/dev/null; then
    echo "fuzz: the targets did not build (cmake --build build-fuzz shows why)"
    exit 1
  fi
fi
[ "$run_step" -eq 1 ] || exit 0

targets=$(sed -nE 's/^set\(VARKOLIN_FUZZ_TARGETS (.*)\)$/\1/p' fuzz/CMakeLists.txt)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for t in $targets; do
  seeds="$root/fuzz/corpus/$t"
  log="$build/fuzz_$t.log"
  if [ -z "$seconds" ]; then
    # Every seed file once; any crash, leak or undefined behaviour fails the run.
    args=(-runs=0 "$seeds")
  else
    work="$build/corpus/$t"
    findings="$build/findings/$t"
    mkdir -p "$work" "$findings"
    args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/" "$work" "$seeds")
  fi
  if "$build/fuzz_$t" "${args[@]}" >"$log" 2>&1; then
    if [ -z "$seconds" ]; then
      echo "fuzz $t: ok ($(find "$seeds" -type f | wc -l) inputs)"
    else
      echo "fuzz $t: no finding in ${seconds}s ($(grep -oE 'Done [0-9]+ runs' "$log" | tail -n 1))"
    fi
  else
    echo "fuzz $t: FAILED (see $log${seconds:+ and $build/findings/$t/})"
    tail -n 30 "$log"
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ]
