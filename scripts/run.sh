#!/usr/bin/env bash
# Installs what is missing, builds the desktop client and the LAN service against the local stand-in web service
# (in build-local/), installs both into one folder (build-local/install/bin: the client finds the LAN service
# beside itself), starts the stand-in in the background and runs the client with the given arguments (for example
# a varkolin://open?link=… URL, or --autostart to start hidden in the tray). The stand-in ends with the client.
# Started again while that client runs, it only hands its argument to the running client: no build, no second
# stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
client=./build-local/install/bin/varkolin

# The running client owns its name on the session bus; a second start of the program passes its arguments on.
client_running() {
  [ -x "$client" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v gdbus >/dev/null &&
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner ir.varkolin.app 2>/dev/null | grep -q true
}
if client_running; then
  exec "$client" "$@"
fi

./scripts/setup.sh
./scripts/build-local.sh
cmake --install build-local --prefix build-local/install >/dev/null

# shellcheck source=node-env.sh
source ./scripts/node-env.sh
# The stand-in ends when its standard input closes: the write end is fd 3, which the client keeps after exec. Its
# signing key stays in .cache/standin/ across starts, so the session token the client keeps still counts next time.
secret_file=$(pwd)/.cache/standin/secret
exec 3> >(cd standin && exec npm start --silent -- --exit-with-parent --secret-file "$secret_file")
for _ in $(seq 1 150); do
  (exec 4<>/dev/tcp/127.0.0.1/8443) 2>/dev/null && break
  sleep 0.1
done
exec "$client" "$@"
