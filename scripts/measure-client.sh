#!/usr/bin/env bash
# Measures the desktop client's footprint by hand (not a test): the time from its start to the sign-in screen,
# and the proportional memory (Pss) of the client and all its WebKit processes idle after signing in and after
# every screen has been opened once. Runs the client built by scripts/build-local.sh (or the one named) under Xvfb
# with a session bus, gnome-keyring and an accessibility bus, against a stand-in of its own; as root the whole run
# gets a network namespace of its own (so the stand-in's fixed ports meet no other), otherwise port 8443 must be
# free. Screenshots, logs and memory.txt go to the output folder.
#
#   scripts/measure-client.sh [--client PATH] [--against PATH] [--out DIR] [--starts N] [--settle SECONDS]
#
# --against names a second client (an earlier build, say) measured alike, its starts taking turns with the first's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/scripts/$(basename "$0")"
ca=$root/.cache/test-ca/ca.crt
readonly ACCOUNT=1
readonly WAIT_STANDIN=60

client=$root/build-local/bin/varkolin
out=$root/build-local/measure
driver_args=()
phase=outside
while (($#)); do
  case "$1" in
    --client) client=$(realpath "$2"); shift 2 ;;
    --out) out=$2; shift 2 ;;
    --starts | --settle) driver_args+=("$1" "$2"); shift 2 ;;
    --against) driver_args+=("$1" "$(realpath "$2")"); shift 2 ;;
    --phase) phase=$2; shift 2 ;;
    *) echo "usage: $0 [--client PATH] [--against PATH] [--out DIR] [--starts N] [--settle SECONDS]" >&2; exit 2 ;;
  esac
done
pass_on=(--client "$client" --out "$out" "${driver_args[@]}")

# shellcheck source=node-env.sh
source "$root/scripts/node-env.sh"

outside() {
  local tool
  for tool in xvfb-run dbus-run-session gnome-keyring-daemon /usr/libexec/at-spi-bus-launcher xdotool import gio \
    gdbus curl node /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
  [ -x "$client" ] || { echo "no client at $client (scripts/build-local.sh builds it)" >&2; exit 1; }
  mkdir -p "$out"
  rm -f "$out"/*.png "$out"/*.log "$out"/memory.txt
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
    # An unnamed network namespace: it ends with its last process, nothing to remove.
    exec unshare --net "$self" --phase isolated "${pass_on[@]}"
  fi
  if (exec 4<>/dev/tcp/127.0.0.1/8443) 2>/dev/null; then
    echo "port 8443 is taken (another stand-in?); run as root for a network namespace of this run's own" >&2
    exit 1
  fi
  isolated
}

isolated() {
  ip link set lo up 2>/dev/null || true
  (cd "$root/standin" && exec node src/main.js </dev/null >"$out/standin.log" 2>&1) &
  standin=$!
  trap 'kill $standin 2>/dev/null' EXIT
  local i
  for ((i = 0; i < WAIT_STANDIN * 10; i++)); do
    curl -s --cacert "$ca" -o /dev/null "https://localhost:8443/" && break
    sleep 0.1
  done
  curl -s --cacert "$ca" -o /dev/null "https://localhost:8443/" || { echo "the stand-in did not come up" >&2; exit 1; }
  echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$self" --phase session "${pass_on[@]}"
}

session() {
  work=$(mktemp -d)
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 0700 "$XDG_RUNTIME_DIR"
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$out/atspi.log" 2>&1 &
  atspi=$!
  printf 'varkolin-measure' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$out/keyring.log" 2>&1 &
  keyring=$!
  trap 'kill $keyring $atspi 2>/dev/null; rm -rf "$work"' EXIT
  "$root/desktop/tests/site_browser.sh" --install "$ca" $ACCOUNT /dev/null
  sleep 1
  /usr/bin/python3 "$root/scripts/measure_client.py" "$client" "$out" "${driver_args[@]}"
}

case "$phase" in
  outside) outside ;;
  isolated) isolated ;;
  session) session ;;
esac
