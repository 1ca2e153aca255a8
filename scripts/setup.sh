#!/usr/bin/env bash
# Installs what building and testing Varkolin needs on Debian 12. Idempotent and quiet: when everything is there
# it only checks and returns.
set -euo pipefail

debs=(
  build-essential cmake ninja-build pkg-config g++
  libboost1.81-dev libssl-dev libsodium-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  iproute2 ca-certificates openssl
  chromium libnss3-tools
)

missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages of the interface: installed when missing or when the lock file is newer than the install.
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$root/ui/package-lock.json" ]; then
  if [ ! -d "$root/ui/node_modules" ] || [ "$root/ui/package-lock.json" -nt "$root/ui/node_modules/.package-lock.json" ]; then
    echo "setup: npm ci in ui/"
    (cd "$root/ui" && npm ci --no-audit --no-fund >/dev/null)
  fi
fi
