#!/usr/bin/env bash
# The quick loop while developing: builds what the unit tests need in build/ and runs the native unit tests
# (ctest -L unit) and the interface's unit tests (Vitest), without windows, network namespaces, the stand-in or a
# browser. Ends with one line "N passed, N failed", like the full test command (scripts/test.sh).
#   scripts/check.sh              everything above
#   scripts/check.sh -R Relay     extra arguments go to ctest (the interface's unit tests still run)
# Expects a set-up machine (scripts/setup.sh, which test.sh and run.sh call) and a built interface in ui/dist (the
# desktop program embeds it); builds it when it is missing.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=node-env.sh
source ./scripts/node-env.sh
# shellcheck source=counts.sh
source ./scripts/counts.sh
jobs=${VARKOLIN_JOBS:-$(nproc)}
build="$root/build"

./scripts/ui-build.sh "$root/ui/dist" || { echo "interface build failed"; echo "0 passed, 1 failed"; exit 1; }

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKOLIN_WERROR=ON \
    -DVARKOLIN_NODE_PROGRAM="$(command -v node)" >/dev/null || { echo "configure failed"; echo "0 passed, 1 failed"; exit 1; }
fi
# Every test program labelled unit: ctest would otherwise run a stale one.
unit_targets=(common_test log_test lan_unit_test udp_link_test ws_link_test lan_host_test desktop_unit_test)
if ! cmake --build "$build" -j "$jobs" --target "${unit_targets[@]}"; then
  echo "build failed"
  echo "0 passed, 1 failed"
  exit 1
fi

(cd "$build" && ctest -L unit -j "$jobs" --timeout 300 --output-on-failure "$@") | tee "$build/check-summary.log"
count_ctest "$build/check-summary.log"

report=$(mktemp)
(cd ui && npx vitest run --reporter=default --reporter=json --outputFile.json="$report")
count_vitest "$report" $?
rm -f "$report"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
