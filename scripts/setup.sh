#!/usr/bin/env bash
# Installs what building and testing Varkolin needs on Debian 12. Idempotent and quiet: when everything is there
# it only checks and returns.
set -euo pipefail

debs=(
  build-essential cmake ninja-build pkg-config g++ clang-format clang-tidy clang-14 libclang-rt-14-dev
  libboost1.81-dev libssl-dev libsodium-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  iproute2 iputils-ping ca-certificates openssl
  minisign chromium libnss3-tools
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsecret-1-dev libnotify-dev libpulse-dev
  xvfb xauth dbus dbus-x11 x11-utils libglib2.0-bin gnome-keyring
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

# Test certificate authority and update-signing key of the stand-in web service (kept in .cache/, never committed).
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/test-ca.sh"
"$root/scripts/test-update-key.sh"

# npm packages, installed only when node_modules is missing or older than the lock file.
for pkg in standin ui; do
  dir="$root/$pkg"
  [ -f "$dir/package-lock.json" ] || continue
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
    echo "setup: npm ci in $pkg"
    (cd "$dir" && npm ci --no-audit --no-fund >/dev/null) && touch "$dir/node_modules"
  fi
done
