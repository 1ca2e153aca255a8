#!/usr/bin/env bash
# One click onto a LAN lobby's network, end to end, as a player does it: the client installed from this build
# (cmake --install), signed in to the stand-in through the site and its varkolin:// link, opens LAN lobby 101 and
# a real pointer click on its panel installs and starts the real LAN service and connects; the panel shows "وصلی"
# with the route and the address; ping reaches the stand-in's host member at 10.77.0.1 through the tunnel; the
# disconnect click ends it. First over UDP, then over the WebSocket with UDP to the relay dropped.
#
# Everything runs inside one network namespace of the test's own, with private mounts: /run (the service's socket),
# /opt, /etc/systemd/system, /etc/polkit-1/rules.d and /var/log are empty folders of the test's, and /usr/bin has
# a systemctl and a pkexec of the test's laid over it (there is no systemd or polkit here: the pkexec runs the
# command, the systemctl starts the installed service's console mode for the unit). The namespace is always
# removed.
#
#   lan_e2e_test.sh BUILD_DIR REPO NODE OUT_DIR
# Needs root; exits 77 (skipped) without root or without one of its tools.
set -u

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  # What the window showed: a screenshot and the accessibility tree, when there is a session.
  if [ -n "${DISPLAY:-}" ] && [ -n "${out:-}" ]; then
    import -window root "$out/failure.png" 2>/dev/null
    /usr/bin/python3 "$ui_driver" tree >"$out/failure-tree.txt" 2>&1
  fi
  exit 1
}

# Bounds of the waits, in seconds.
readonly WAIT_START=60     # the stand-in, the window, the sign-in
readonly WAIT_CONNECT=90   # install, service start and the relay join
readonly WAIT_STEP=30      # a panel change after a click
readonly PING_LIMIT=20     # ping's own deadline
readonly RELAY_UDP_PORT=8444
readonly LOBBY=101
readonly MEMBER=2          # نیلوفر, an accepted member of the LAN lobby 101
readonly SOCKET=/run/varkolin-lan.sock

readonly LOGIN_BUTTON="ورود با سایت"
readonly SIGNED_IN_MARK="جستجوی بازیکن، لابی یا صفحه"
readonly INSTALL_BUTTON="نصب و وصل شدن"
readonly CONNECT_BUTTON="وصل شو به شبکهٔ لابی"
readonly DISCONNECT_BUTTON="قطع اتصال"
readonly CONNECTED="وصلی"
readonly ROUTE_UDP="مستقیم"
readonly ROUTE_WS="مسیر جایگزین"

here=$(cd "$(dirname "$0")" && pwd)
self="$here/$(basename "$0")"
ui_driver=$here/lan_e2e_ui.py

# ---------------------------------------------------------------- the outside: checks, layout, namespace

outside() {
  local build=$1 repo=$2 node=$3 out=$4
  [ "$(id -u)" -eq 0 ] || skip "needs root (a network namespace, private mounts and a TUN device)"
  local tool
  for tool in ip unshare mount nft xvfb-run Xvfb dbus-run-session xdotool import curl ping gio gdbus \
    gnome-keyring-daemon /usr/libexec/at-spi-bus-launcher /usr/bin/python3 "$node"; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh installs what this test needs)"
  done
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is missing (scripts/setup.sh)"
  [ -c /dev/net/tun ] || skip "no /dev/net/tun"
  grep -qw overlay /proc/filesystems || skip "the kernel has no overlay file system"

  work=$(mktemp -d /tmp/vk-e2e.XXXXXX)
  ns=vk-e2e-$$
  trap 'remove_namespace' EXIT
  mkdir -p "$out"
  rm -f "$out"/*.png "$out"/*.log "$out"/*.txt "$out"/*.calls "$out"/*.out

  echo "installing the build into $work/install"
  cmake --install "$build" --prefix "$work/install" >"$out/install.log" 2>&1 || fail "cmake --install failed (see $out/install.log)"
  [ -x "$work/install/bin/varkolin" ] && [ -x "$work/install/bin/varkolin-lan" ] ||
    fail "the install layout lacks varkolin or varkolin-lan"

  sweep_stale_namespaces
  ip netns add "$ns" || fail "cannot make the network namespace $ns"
  ip netns exec "$ns" unshare --mount --propagation private "$self" --inside "$work" "$repo" "$node" "$out"
  local rc=$?
  [ $rc -eq 0 ] && echo "PASS" || echo "FAIL (exit $rc); logs and screenshots in $out"
  exit $rc
}

# The namespaces of earlier runs that were killed before their EXIT trap ran (ctest ends a test past its timeout
# with SIGKILL): those whose test process is gone, with whatever still runs in them. Only this test's names.
sweep_stale_namespaces() {
  local name pid
  for name in $(ip netns list 2>/dev/null | cut -d' ' -f1); do
    [[ $name =~ ^vk-e2e-([0-9]+)$ ]] || continue
    kill -0 "${BASH_REMATCH[1]}" 2>/dev/null && continue
    for pid in $(ip netns pids "$name" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    ip netns del "$name" 2>/dev/null
  done
}

remove_namespace() {
  local pid
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
  ip netns del "$ns" 2>/dev/null
  rm -rf "$work"
}

# ---------------------------------------------------------------- inside the namespace: mounts, fakes, stand-in

write_fakes() {
  local dir=$1 state=$2
  mkdir -p "$dir" "$state"
  # pkexec: the player has already agreed; run the command as root.
  cat >"$dir/pkexec" <<EOF
#!/bin/sh
echo "\$*" >> "$state/pkexec.calls"
exec "\$@"
EOF
  # systemctl: the unit file written by the install decides "loaded"; a started unit runs the installed program's
  # console mode, recorded by its process id.
  cat >"$dir/systemctl" <<EOF
#!/bin/bash
unit_file=/etc/systemd/system/varkolin-lan.service
pid_file="$state/service.pid"
echo "\$*" >> "$state/systemctl.calls"
running() { [ -f "\$pid_file" ] && kill -0 "\$(cat "\$pid_file")" 2>/dev/null; }
args=(); for a in "\$@"; do case "\$a" in --*) ;; *) args+=("\$a") ;; esac; done
case "\${args[0]:-}" in
  show)
    if [ -f "\$unit_file" ]; then echo LoadState=loaded; else echo LoadState=not-found; fi
    if running; then echo ActiveState=active; else echo ActiveState=inactive; fi ;;
  daemon-reload) ;;
  start)
    [ -f "\$unit_file" ] || { echo "Unit varkolin-lan.service not found." >&2; exit 5; }
    running && exit 0
    program=\$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "\$unit_file")
    [ -x "\$program" ] || exit 1
    setsid "\$program" run </dev/null >>"$state/service.out" 2>&1 &
    echo \$! > "\$pid_file" ;;
  stop)
    if running; then kill "\$(cat "\$pid_file")"; fi ;;
  *) exit 1 ;;
esac
EOF
  chmod 0755 "$dir/pkexec" "$dir/systemctl"
}

inside() {
  work=$1 repo=$2 node=$3 out=$4
  ip link set lo up || fail "no loopback in the namespace"
  local d
  for d in /run /opt /etc/systemd/system /etc/polkit-1/rules.d /var/log /tmp/.X11-unix; do
    [ -d "$d" ] || continue
    mount -t tmpfs -o mode=0755 tmpfs "$d" || fail "cannot mount a private $d"
  done
  chmod 1777 /tmp/.X11-unix
  write_fakes "$work/fakebin" "$work/state"
  mount -t overlay overlay -o "lowerdir=$work/fakebin:/usr/bin" /usr/bin || fail "cannot lay the test's programs over /usr/bin"

  # The stand-in on this namespace's loopback, on its usual ports.
  (cd "$repo/standin" && exec "$node" src/main.js </dev/null >"$out/standin.log" 2>&1) &
  standin=$!
  local ca=$repo/.cache/test-ca/ca.crt
  local i
  for ((i = 0; i < WAIT_START * 10; i++)); do
    curl -s --cacert "$ca" -o /dev/null "https://localhost:8443/" && break
    sleep 0.1
  done
  curl -s --cacert "$ca" -o /dev/null "https://localhost:8443/" || fail "the stand-in did not come up (see $out/standin.log)"

  # -noreset: the X server stays as it is when its last client leaves. A server that resets then (the default) may
  # refuse the client, which connects while the accessibility bus launcher leaves.
  xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" dbus-run-session -- "$self" --session "$work" "$repo" "$node" "$out"
  local rc=$?
  [ -f /var/log/varkolin/lan.log ] && cp /var/log/varkolin/lan.log "$out/lan.log"
  cp "$work/state/"*.calls "$work/state/service.out" "$out/" 2>/dev/null
  if [ -f "$work/state/service.pid" ]; then kill "$(cat "$work/state/service.pid")" 2>/dev/null; fi
  kill "$standin" 2>/dev/null
  wait "$standin" 2>/dev/null
  exit $rc
}

# ---------------------------------------------------------------- the session: X, D-Bus, the client, the clicks

ui() { /usr/bin/python3 "$ui_driver" "$@"; }
screenshot() { import -window root "$out/$1.png" 2>/dev/null || echo "(no screenshot $1)"; }

# The service's status field NAME (state, address, transport).
service_status() {
  ui status "$SOCKET" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["status"].get(sys.argv[1]) or "")' "$1"
}

# Connected through the panel: the texts, the service's own word on state, address and route, and the ping.
expect_connected() {
  local route_text=$1 transport=$2 shot=$3
  ui wait-text "$CONNECTED" $WAIT_CONNECT || fail "the panel never showed \"$CONNECTED\""
  ui wait-text "$route_text" $WAIT_STEP || fail "the panel does not show the route \"$route_text\""
  local address state route
  state=$(service_status state)
  address=$(service_status address)
  route=$(service_status transport)
  [ "$state" = connected ] || fail "the service says $state, not connected"
  [ "$route" = "$transport" ] || fail "the service's route is $route, not $transport"
  [[ "$address" =~ ^10\.77\.0\.[0-9]+$ ]] || fail "the service's address is \"$address\""
  ui wait-text "$address" $WAIT_STEP || fail "the panel does not show the address $address"
  echo "connected over $transport as $address"
  ping -n -c 3 -w $PING_LIMIT 10.77.0.1 || fail "no ping answer from 10.77.0.1 through the tunnel over $transport"
  screenshot "$shot"
}

expect_disconnected() {
  ui click "$DISCONNECT_BUTTON" $WAIT_STEP || fail "no disconnect button"
  ui wait-gone "$CONNECTED" $WAIT_STEP || fail "the panel still shows \"$CONNECTED\" after the disconnect"
  ui wait-exact "$CONNECT_BUTTON" $WAIT_STEP || fail "the panel offers no connect button after the disconnect"
  local state
  for ((i = 0; i < WAIT_STEP * 2; i++)); do
    state=$(service_status state)
    [ "$state" = idle ] && break
    sleep 0.5
  done
  [ "$state" = idle ] || fail "the service says $state after the disconnect"
  if ping -n -c 2 -w 3 10.77.0.1 >/dev/null; then fail "10.77.0.1 still answers after the disconnect"; fi
}

session() {
  work=$1 repo=$2 node=$3 out=$4
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 0700 "$XDG_RUNTIME_DIR"
  local client=$work/install/bin/varkolin

  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$out/atspi.log" 2>&1 &
  local atspi=$!
  # The Secret Service keeps the session token, as on a desktop.
  printf 'varkolin-e2e' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$out/keyring.log" 2>&1 &
  local keyring=$!
  # A browser that signs in as the member.
  "$here/site_browser.sh" --install "$repo/.cache/test-ca/ca.crt" $MEMBER "$work/state/browser.calls"
  sleep 1

  "$client" >"$out/client.log" 2>&1 &
  local app=$!
  finish() {
    gdbus call --session --dest ir.varkolin.app --object-path /ir/varkolin/app \
      --method org.gtk.Actions.Activate quit '[]' '{}' >/dev/null 2>&1
    for ((i = 0; i < 50; i++)); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill "$app" "$keyring" "$atspi" 2>/dev/null
  }
  trap finish EXIT

  # Sign in through the site.
  ui click "$LOGIN_BUTTON" $WAIT_START || { screenshot start; fail "no sign-in button"; }
  ui wait-text "$SIGNED_IN_MARK" $WAIT_START || { screenshot sign-in; fail "the client did not sign in"; }

  # The lobby, through its link.
  gio open "varkolin://open?link=/dashboard/post/$LOBBY" || fail "the lobby link was not handed to the client"

  # Over UDP: the first click installs the service through pkexec, starts it and connects.
  ui click "$INSTALL_BUTTON" $WAIT_START || { screenshot room; fail "no install-and-connect button in the lobby"; }
  expect_connected "$ROUTE_UDP" udp lan-room-connected-udp
  grep -q "varkolin-lan install" "$work/state/pkexec.calls" 2>/dev/null || fail "the service was not installed through pkexec"
  [ "$(cat /opt/varkolin-lan/varkolin-lan | sha256sum)" = "$(sha256sum <"$work/install/bin/varkolin-lan")" ] ||
    fail "the installed service is not the bundled one"
  expect_disconnected

  # Over the WebSocket: UDP to the relay is dropped in this namespace.
  nft add table inet vk_e2e &&
    nft 'add chain inet vk_e2e out { type filter hook output priority 0 ; policy accept ; }' &&
    nft add rule inet vk_e2e out udp dport $RELAY_UDP_PORT drop || fail "cannot drop UDP to the relay"
  ui click "$CONNECT_BUTTON" $WAIT_STEP || { screenshot room-ws; fail "no connect button after the disconnect"; }
  expect_connected "$ROUTE_WS" ws lan-room-connected-ws
  expect_disconnected
  screenshot lan-room-disconnected
  echo "both routes: connected, pinged, disconnected"
}

case "${1:-}" in
  --inside) shift; inside "$@" ;;
  --session) shift; session "$@" ;;
  *) outside "$@" ;;
esac
