#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only loopback up, when this runs as root and the kernel
# gives one: a test whose stand-in listens on the build's fixed service port (127.0.0.1:8443) then cannot meet a
# stand-in that scripts/run.sh started, nor another build's test. Otherwise the command runs as it is, and that port
# must be free.
set -euo pipefail
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null && unshare --net true 2>/dev/null
then
  exec unshare --net bash -c 'ip link set lo up && exec "$@"' own_network "$@"
fi
exec "$@"
