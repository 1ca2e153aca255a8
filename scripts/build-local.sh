#!/usr/bin/env bash
# Builds the interface and the native programs pointed at the local stand-in web service (https://localhost:8443,
# trusted through the test authority) in build-local/: what scripts/run.sh runs and what the tests of that build
# drive. Extra arguments name the targets to build (default: the two programs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=node-env.sh
source "$root/scripts/node-env.sh"
host=localhost:8443
ca=$root/.cache/test-ca/ca.crt
ui_out=$root/.cache/ui-local
jobs=${VARKOLIN_JOBS:-$(nproc)}

# The interface pointed at the stand-in, in a folder of its own: ui/dist stays as the default build has it.
(cd ui && VITE_SERVICE_HOST=$host VARKOLIN_UI_OUT=$ui_out npm run build >/dev/null)
cmake -S . -B build-local -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKOLIN_SERVICE_HOST=$host \
  -DVARKOLIN_TEST_CA_FILE="$ca" -DVARKOLIN_RELAY_ROOTS="$ca" -DVARKOLIN_UI_DIST="$ui_out" \
  -DVARKOLIN_NODE_PROGRAM="$(command -v node)" >/dev/null
targets=("$@")
((${#targets[@]})) || targets=(varkolin varkolin-lan)
cmake --build build-local -j "$jobs" --target "${targets[@]}"
