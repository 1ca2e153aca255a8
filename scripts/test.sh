#!/usr/bin/env bash
# Sets up the machine, checks the C++ formatting, builds everything and runs every test: C++ units and end-to-end
# tests (ctest), the same again built with AddressSanitizer and UBSan, the fuzz targets over their seeds, the
# Windows edition under wine, then the JavaScript suites. Ends with one line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/setup.sh || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }
# shellcheck source=node-env.sh
source ./scripts/node-env.sh

passed=0
failed=0
build="$root/build"

# The house style of the C++ folders already formatted (the list is in format-check.sh): one check.
if ./scripts/format-check.sh; then
  passed=$((passed + 1))
else
  echo "format check failed (clang-format -i on the files named above)"
  failed=$((failed + 1))
fi

jobs=${VARKOLIN_JOBS:-$(nproc)}  # build and test jobs; a shared machine can ask for fewer

# The desktop program embeds the interface's built pages, so they are built first.
if [ -f ui/package.json ]; then
  (cd ui && npm run build >/dev/null) || { echo "interface build failed"; echo "0 passed, 1 failed"; exit 1; }
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKOLIN_WERROR=ON \
  -DVARKOLIN_NODE_PROGRAM="$(command -v node)" >/dev/null \
  && cmake --build "$build" -j "$jobs" \
  && VARKOLIN_JOBS=$jobs ./scripts/build-local.sh varkolin varkolin-lan desktop_local_service_test
if [ $? -ne 0 ]; then
  echo "build failed"
  echo "$passed passed, $((failed + 1)) failed"
  exit 1
fi

# Adds the counts of ctest's output kept in a file; no summary there counts as one failure.
count_ctest() {
  local log=$1
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local total bad
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  else
    failed=$((failed + 1))
  fi
}
# ctest in one build folder, with extra ctest arguments; adds its counts.
run_ctest() {
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 "$@") | tee "$dir/ctest-summary.log"
  count_ctest "$dir/ctest-summary.log"
}
run_ctest "$build"
# The build scripts/run.sh makes, pointed at the stand-in: the tests only that build has.
run_ctest "$root/build-local" -R '^(desktop_local_service_test|desktop_lan_e2e_test)$'

# The native tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/: a memory
# fault, a leak or undefined behaviour in a test or in a program it runs fails that test (scripts/asan.sh names
# what it leaves out, and why).
rm -f "$root/build-asan/ctest-summary.log"
VARKOLIN_JOBS=$jobs ./scripts/asan.sh
count_ctest "$root/build-asan/ctest-summary.log"

# The fuzz targets, each run once over its seed corpus (clang with AddressSanitizer and UBSan): one count each.
fuzz_out=$(mktemp)
VARKOLIN_JOBS=$jobs ./scripts/fuzz.sh 2>&1 | tee "$fuzz_out"
fuzz_rc=${PIPESTATUS[0]}
if [ "$fuzz_rc" -eq 2 ]; then
  echo "fuzz targets skipped: clang++ is missing"
else
  ok=$(grep -c '^fuzz [a-z_0-9]*: ok' "$fuzz_out")
  bad=$(grep -c '^fuzz [a-z_0-9]*: FAILED' "$fuzz_out")
  passed=$((passed + ok))
  failed=$((failed + bad))
  [ "$fuzz_rc" -ne 0 ] && [ "$bad" -eq 0 ] && failed=$((failed + 1))
fi
rm -f "$fuzz_out"

# The Windows edition, cross-built with mingw-w64, its tests run under wine (scripts/windows-test.sh): its ctest
# counts, or its one line saying why it was skipped (exit code 3).
VARKOLIN_JOBS=$jobs ./scripts/windows-test.sh
windows_rc=$?
if [ "$windows_rc" -ne 3 ]; then
  count_ctest "$root/build-windows/ctest-summary.log"
  [ "$windows_rc" -ne 0 ] && grep -q ' 0 tests failed' "$root/build-windows/ctest-summary.log" 2>/dev/null &&
    failed=$((failed + 1))
fi

# JavaScript suites: each package with a "test" script reports "N passed, N failed" as its last line.
for pkg in standin ui; do
  [ -f "$pkg/package.json" ] || continue
  out=$(mktemp)
  (cd "$pkg" && npm test 2>&1) | tee "$out"
  rc=${PIPESTATUS[0]}
  l=$(grep -E '^([A-Za-z]+: )?[0-9]+ passed, [0-9]+ failed' "$out" | tail -n 1)
  if [ -n "$l" ]; then
    p=$(sed -E 's/^([A-Za-z]+: )?([0-9]+) passed.*/\2/' <<<"$l")
    f=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$l")
    passed=$((passed + p)); failed=$((failed + f))
    [ "$rc" -ne 0 ] && [ "$f" -eq 0 ] && failed=$((failed + 1))
  else
    [ "$rc" -eq 0 ] || failed=$((failed + 1))
  fi
  rm -f "$out"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
