#!/usr/bin/env bash
# The full test command (what CI runs): sets up the machine, checks the C++ style, builds everything and runs
# every test. Ends with one line "N passed, N failed".
#
# Stages, side by side where they do not depend on each other:
#   style       the C++ layout (scripts/format-check.sh) and clang-tidy over the programs' sources
#               (scripts/tidy-check.sh, at a low priority), from the start
#   interface   the JavaScript suites (stand-in; interface: lint, types, units, browser), from the start
#   native      build/ (the plain build) and its ctest, then the tests of build-local/ (the build pointed at the
#               stand-in: the window test and the LAN end-to-end test of the client), the sanitizer build's ctest
#               (build-asan/, scripts/asan.sh) and the fuzz targets over their seeds (build-fuzz/, scripts/fuzz.sh);
#               one ctest at a time, since the window and LAN tests of different builds share the X server's display
#               numbers and the LAN service's resources
#   builds      build-asan/'s programs, its tests once build/ is built, and build-fuzz/ (while build/ is not yet
#               built, or last), beside build/ at a low priority (they take what the plain build and the other
#               stages leave of the CPUs), and build-local/ once build/ is built; every build compiles through
#               ccache, so build-local/ and build-asan/'s tests take build/'s objects rather than compile them again
#   windows     the Windows edition cross-built with mingw-w64 in build-windows/, its tests under wine
#               (scripts/windows-test.sh), from the start; skipped with one line saying why where mingw-w64 or wine
#               cannot be installed, except under CI (CI=true), where that fails the stage (and a missing clang the
#               fuzz targets)
# Each stage's output goes to build-logs/<stage>.log and is printed whole when the stage ends.
#   VARKOLIN_JOBS=N   build and test jobs (default: the number of CPUs)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
started=$SECONDS

./scripts/setup.sh || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }
# shellcheck source=node-env.sh
source ./scripts/node-env.sh
# shellcheck source=counts.sh
source ./scripts/counts.sh

jobs=${VARKOLIN_JOBS:-$(nproc)}
logs="$root/build-logs"
rm -rf "$logs"
mkdir -p "$logs"

# Runs FUNCTION as stage NAME in a subshell: output to NAME.log, counts to NAME.counts ("passed failed"), then the
# log printed whole on the command's own output (fd 8; one stage at a time).
exec 8>&1
run_stage() {
  local name=$1 fn=$2
  (
    passed=0
    failed=0
    begun=$SECONDS
    "$fn" >"$logs/$name.log" 2>&1
    echo "$passed $failed" >"$logs/$name.counts"
    # CPU time of everything the stage ran and waited for (user and system, from the kernel's own count).
    local cpu me=$BASHPID
    cpu=$(awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($16 + $17) / hz }' "/proc/$me/stat")
    {
      flock 9
      echo "==================== $name: $passed passed, $failed failed ($((SECONDS - begun)) s, $cpu CPU-s)"
      cat "$logs/$name.log"
    } 9>"$logs/.print-lock" >&8
  )
}
# Waits for a build stage's mark: 0 when it was built, 1 when it failed or the test command itself has ended (an
# interrupt ends it, not the stages in the background).
await_mark() {
  while [ ! -f "$logs/$1.built" ] && [ ! -f "$logs/$1.failed" ]; do
    kill -0 "$$" 2>/dev/null || return 1
    sleep 1
  done
  [ -f "$logs/$1.built" ]
}

# ---------------------------------------------------------------- the stages

# The house style of the C++ folders: the layout (.clang-format, over every native folder) and clang-tidy's checks
# (.clang-tidy, over the programs' sources), one count each. clang-tidy reads every source as a compiler would, so
# it runs at a low priority beside the builds.
style_stage() {
  if ./scripts/format-check.sh; then
    passed=$((passed + 1))
  else
    echo "format check failed (clang-format -i on the files named above)"
    failed=$((failed + 1))
  fi
  if VARKOLIN_JOBS=$jobs nice -n 10 ./scripts/tidy-check.sh "$root/build-tidy"; then
    passed=$((passed + 1))
  else
    echo "tidy check failed (clang-tidy -p build-tidy <file> shows each finding whole)"
    failed=$((failed + 1))
  fi
}

# JavaScript suites: each package's "test" script ends with "N passed, N failed".
interface_stage() {
  local pkg out rc
  for pkg in standin ui; do
    [ -f "$pkg/package.json" ] || continue
    out="$logs/interface-$pkg.out"
    (cd "$pkg" && npm test 2>&1) >"$out"
    rc=$?
    cat "$out"
    count_summary "$out" "$rc"
  done
}

# The Windows edition: its ctest counts, or its one line saying why it was skipped (exit code 3; never under CI,
# where windows-test.sh fails instead, which counts as a failure here: no summary, or one without a failed test).
windows_stage() {
  VARKOLIN_JOBS=$jobs ./scripts/windows-test.sh
  local rc=$?
  [ "$rc" -eq 3 ] && [ "${CI:-}" != true ] && return
  count_ctest "$root/build-windows/ctest-summary.log"
  if [ "$rc" -ne 0 ] && grep -q ' 0 tests failed' "$root/build-windows/ctest-summary.log" 2>/dev/null; then
    failed=$((failed + 1))
  fi
}

# ctest in one build folder, with extra ctest arguments; adds its counts.
run_ctest() {
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 "$@") >"$dir/ctest-summary.log" 2>&1
  cat "$dir/ctest-summary.log"
  count_ctest "$dir/ctest-summary.log"
}

# Each build leaves a mark (<name>.built or <name>.failed): the native stage waits for the builds beside build/,
# and the sanitizer build's tests wait for build/ (plain).
mark() { if [ "$2" -eq 0 ]; then touch "$logs/$1.built"; else touch "$logs/$1.failed"; fi; }
builds_stage() {
  echo "---- build-asan/: the programs"
  VARKOLIN_JOBS=$jobs nice -n 10 ./scripts/asan.sh --programs-only
  local programs=$?
  # The sanitizer build's tests are compiled as build/ compiles them: once build/ is built (or has failed), ccache
  # hands them over. The fuzz targets are built first when build/ is not yet.
  if [ "$programs" -ne 0 ]; then
    mark asan "$programs"
  else
    if [ ! -f "$logs/plain.built" ] && [ ! -f "$logs/plain.failed" ]; then build_fuzz; fi
    await_mark plain
    echo "---- build-asan/: the tests"
    VARKOLIN_JOBS=$jobs nice -n 10 ./scripts/asan.sh --build-only
    mark asan $?
  fi
  [ -f "$logs/fuzz.built" ] || [ -f "$logs/fuzz.failed" ] || build_fuzz
}
build_fuzz() {
  echo "---- build-fuzz/"
  VARKOLIN_JOBS=$jobs nice -n 10 ./scripts/fuzz.sh --build-only
  local rc=$?
  # 2: no clang; the fuzz stage says so (never under CI, where fuzz.sh fails instead).
  if [ "$rc" -eq 2 ] && [ "${CI:-}" != true ]; then touch "$logs/fuzz.skipped"; fi
  mark fuzz "$rc"
}

native_stage() {
  echo "---- build/"
  if ! cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKOLIN_WERROR=ON \
    -DVARKOLIN_NODE_PROGRAM="$(command -v node)" >/dev/null || ! cmake --build build -j "$jobs"; then
    mark plain 1
    echo "build failed"
    failed=$((failed + 1))
    return
  fi
  mark plain 0
  # build-local/ while build/'s tests run.
  (
    VARKOLIN_JOBS=$jobs ./scripts/build-local.sh varkolin varkolin-lan desktop_local_service_test \
      >"$logs/build-local.log" 2>&1
    mark local $?
  ) &

  echo "---- ctest in build/"
  run_ctest "$root/build"

  echo "---- ctest in build-local/: the tests only the build pointed at the stand-in has"
  if await_mark local; then
    run_ctest "$root/build-local" -R '^(desktop_local_service_test|desktop_lan_e2e_test)$'
  else
    cat "$logs/build-local.log"
    echo "build-local/ failed to build (see above)"
    failed=$((failed + 1))
  fi

  # The native tests again under AddressSanitizer and UndefinedBehaviorSanitizer: a memory fault, a leak or
  # undefined behaviour in a test or in a program it runs fails that test (scripts/asan.sh names what it leaves
  # out, and why).
  echo "---- ctest in build-asan/"
  if await_mark asan; then
    VARKOLIN_JOBS=$jobs ./scripts/asan.sh --test-only
    count_ctest "$root/build-asan/ctest-summary.log"
  else
    echo "build-asan/ failed to build (see builds.log)"
    failed=$((failed + 1))
  fi

  # The fuzz targets, each run once over its seed corpus: one count each.
  echo "---- fuzz targets over their seeds"
  if [ -f "$logs/fuzz.skipped" ] || { await_mark fuzz && [ -f "$logs/fuzz.skipped" ]; }; then
    echo "fuzz targets skipped: clang++ is missing"
  elif [ -f "$logs/fuzz.built" ]; then
    local out="$logs/fuzz-runs.out" ok bad rc
    VARKOLIN_JOBS=$jobs ./scripts/fuzz.sh --run-only >"$out" 2>&1
    rc=$?
    cat "$out"
    ok=$(grep -c '^fuzz [a-z_0-9]*: ok' "$out")
    bad=$(grep -c '^fuzz [a-z_0-9]*: FAILED' "$out")
    passed=$((passed + ok))
    failed=$((failed + bad))
    [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ] && failed=$((failed + 1))
  else
    echo "build-fuzz/ failed to build (see builds.log)"
    failed=$((failed + 1))
  fi
  wait
}

# ---------------------------------------------------------------- run

run_stage style style_stage &
style_pid=$!
run_stage interface interface_stage &
interface_pid=$!
run_stage windows windows_stage &
windows_pid=$!
# The desktop program embeds the interface's built pages, and build-local/ the ones pointed at the stand-in.
if ./scripts/ui-build.sh "$root/ui/dist" && ./scripts/ui-build.sh "$root/.cache/ui-local" localhost:8443; then
  run_stage builds builds_stage &
  builds_pid=$!
  run_stage native native_stage
else
  echo "interface build failed"
  echo "0 1" >"$logs/native.counts"
fi
wait "$style_pid" "$interface_pid" "$windows_pid" ${builds_pid:+"$builds_pid"}

for c in "$logs"/*.counts; do
  read -r p f <"$c"
  passed=$((passed + p))
  failed=$((failed + f))
done
echo "test.sh: $((SECONDS - started)) s with $jobs jobs," \
  "$(awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($16 + $17) / hz }' "/proc/$$/stat") CPU-s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
