#!/usr/bin/env bash
# Builds the interface into OUT (npm run build in ui/), pointed at HOST when given (VITE_SERVICE_HOST), only when
# its sources or the host changed since the build already there: a stamp in OUT holds a digest of every file the
# build reads. Prints "interface: up to date" when nothing is to be done.
#   scripts/ui-build.sh OUT [HOST]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: scripts/ui-build.sh OUT [HOST]}
host=${2:-}
# shellcheck source=node-env.sh
source ./scripts/node-env.sh

# The build's inputs: everything in ui/ that git tracks or would track, but the tests and their artifacts; the
# host; the installed packages' lock.
digest=$(
  {
    echo "host=$host"
    git ls-files -z --cached --others --exclude-standard -- ui \
      ':!ui/tests' ':!ui/test-artifacts' ':!ui/**/*.test.ts' ':!ui/**/*.test.tsx' ':!ui/**/*.md' |
      sort -z | xargs -0 -r sha1sum
    [ -f ui/node_modules/.package-lock.json ] && sha1sum ui/node_modules/.package-lock.json
  } | sha1sum | cut -d' ' -f1
)
stamp="$out/.varkolin-build-stamp"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$digest" ] && [ -f "$out/index.html" ] && [ -f "$out/popup.html" ]; then
  echo "interface: up to date ($out)"
  exit 0
fi
echo "interface: building into $out"
(cd ui && VITE_SERVICE_HOST=$host VARKOLIN_UI_OUT=$out npm run build >/dev/null)
echo "$digest" >"$stamp"
