#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop client with the given arguments
# (for example a varkolin://open?link=… URL, or --autostart to start hidden in the tray).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target varkolin
exec ./build/desktop/varkolin "$@"
