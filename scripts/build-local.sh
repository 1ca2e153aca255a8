#!/usr/bin/env bash
# Builds the interface and the native programs pointed at the local stand-in web service (https://localhost:8443,
# trusted through the test authority) in build-local/: what scripts/run.sh runs and what the tests of that build
# drive. Extra arguments name the targets to build (default: the two programs). When nothing changed, nothing is
# built: the interface has a stamp of its sources, and ninja has nothing to do.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=node-env.sh
source "$root/scripts/node-env.sh"
host=localhost:8443
ca=$root/.cache/test-ca/ca.crt
ui_out=$root/.cache/ui-local
jobs=${VARKOLIN_JOBS:-$(nproc)}

# The interface pointed at the stand-in, in a folder of its own: ui/dist stays as the default build has it. Built
# only when its sources changed.
./scripts/ui-build.sh "$ui_out" "$host"
# Configured only when there is no build yet or its settings changed; a changed CMakeLists.txt makes the build
# configure again by itself. The flags are those of build/ (scripts/test.sh), so ccache hands this build build/'s
# objects for every file that does not read one of the settings below.
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKOLIN_WERROR=ON -DVARKOLIN_SERVICE_HOST=$host
  -DVARKOLIN_TEST_CA_FILE="$ca" -DVARKOLIN_RELAY_ROOTS="$ca" -DVARKOLIN_UI_DIST="$ui_out"
  -DVARKOLIN_NODE_PROGRAM="$(command -v node)")
stamp=build-local/.configure-arguments
if [ ! -f build-local/build.ninja ] || [ "$(cat "$stamp" 2>/dev/null)" != "${args[*]}" ]; then
  cmake -S . -B build-local "${args[@]}" >/dev/null
  printf '%s' "${args[*]}" >"$stamp"
fi
targets=("$@")
((${#targets[@]})) || targets=(varkolin varkolin-lan)
cmake --build build-local -j "$jobs" --target "${targets[@]}"
