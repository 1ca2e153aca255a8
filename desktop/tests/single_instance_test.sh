#!/usr/bin/env bash
# The real varkolin as a process: a start with --autostart stays hidden, a second start hands over its deep link,
# shows the window and ends, the quit action ends the first with exit code 0, and a start without a display fails
# with "failed to start Varkolin". Run under xvfb-run and dbus-run-session.
set -u
bin=$1
home=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache

fail() { echo "FAIL: $*"; exit 1; }

# The main window's map state: "IsViewable", "IsUnMapped", or empty while it has never been shown.
main_state() {
  local id
  id=$(xwininfo -root -tree | awk '/"Varkolin": \("varkolin" "Varkolin"\) +1320x820/ {print $1; exit}')
  [ -n "$id" ] && xwininfo -id "$id" | awk '/Map State:/ {print $3}'
}
wait_for() {  # wait_for <seconds> <command...>
  local limit=$(($1 * 10)); shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}
owns_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner ir.varkolin.app 2>/dev/null | grep -q true
}
state_is() { [ "$(main_state)" = "$1" ]; }

"$bin" --autostart &
pid=$!
wait_for 20 owns_name || fail "the first instance never took its bus name"
sleep 2
[ "$(main_state)" != IsViewable ] || fail "a start with --autostart showed the window"

timeout 20 "$bin" "varkolin://open?link=%2Fdashboard" || fail "the second start did not end with exit code 0"
kill -0 "$pid" 2>/dev/null || fail "the first instance ended"
wait_for 10 state_is IsViewable || fail "the second start did not show the main window"

gdbus call --session --dest ir.varkolin.app --object-path /ir/varkolin/app \
  --method org.gtk.Actions.Activate quit '[]' '{}' >/dev/null || fail "cannot ask the first instance to quit"
wait_for 10 bash -c "! kill -0 $pid 2>/dev/null" || fail "the first instance did not end after quit"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "quit ended with exit code $status"

err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin" 2>&1 >/dev/null)
status=$?
[ "$status" -ne 0 ] || fail "a start without a display succeeded"
grep -q '^failed to start Varkolin: ' <<<"$err" || fail "no start failure message: $err"

echo "single instance: ok"
