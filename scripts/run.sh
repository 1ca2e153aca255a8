#!/usr/bin/env bash
# Installs what is missing, builds the desktop client against the local stand-in web service (in build-local/),
# starts the stand-in in the background and runs the client with the given arguments (for example a
# varkolin://open?link=… URL, or --autostart to start hidden in the tray). The stand-in ends with the client.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
host=localhost:8443
ca=$root/.cache/test-ca/ca.crt
ui_out=$root/.cache/ui-local

./scripts/setup.sh
# The interface pointed at the stand-in, in a folder of its own: ui/dist stays as the default build has it.
(cd ui && VITE_SERVICE_HOST=$host VARKOLIN_UI_OUT=$ui_out npm run build >/dev/null)
cmake -S . -B build-local -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKOLIN_SERVICE_HOST=$host \
  -DVARKOLIN_TEST_CA_FILE="$ca" -DVARKOLIN_RELAY_ROOTS="$ca" -DVARKOLIN_UI_DIST="$ui_out" >/dev/null
cmake --build build-local -j "$(nproc)" --target varkolin varkolin-lan

# The stand-in ends when its standard input closes: the write end is fd 3, which the client keeps after exec.
exec 3> >(cd standin && exec npm start --silent -- --exit-with-parent)
for _ in $(seq 1 150); do
  (exec 4<>/dev/tcp/127.0.0.1/8443) 2>/dev/null && break
  sleep 0.1
done
exec ./build-local/desktop/varkolin "$@"
