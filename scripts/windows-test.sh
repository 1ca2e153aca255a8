#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds the Windows edition from Debian (mingw-w64, toolchain file
# cmake/mingw-w64-x86_64.cmake, libsodium from scripts/windows-sodium.sh) in build-windows/ and runs its tests with
# ctest under wine, in a wine prefix of its own (.cache/windows/wine-prefix). ctest's output goes to
# build-windows/ctest-output.log and is printed afterwards; its summary lines to build-windows/ctest-summary.log.
#
# Exit codes: 0 every test passed; 1 a test, the build or the set-up failed; 3 skipped (mingw-w64 or wine is
# missing and cannot be installed, or Xvfb is missing: one line "windows stage skipped: …" says why). Under CI
# (CI=true) the stage is never skipped: what is missing fails it (exit 1).
#
# wine's background processes (wineserver, services) keep any inherited output open: everything wine runs writes to
# files, never into a pipe whose end this script would wait for, and the stage ends with `wineserver -k`.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-windows"
jobs=${VARKOLIN_JOBS:-3}
summary="$build/ctest-summary.log"
output="$build/ctest-output.log"

fail() {
  echo "windows stage failed: $*"
  exit 1
}
skip() {
  [ "${CI:-}" = true ] && fail "$* (CI=true: the stage may not be skipped)"
  echo "windows stage skipped: $*"
  exit 3
}

mkdir -p "$build"
rm -f "$summary" "$output"

debs=(mingw-w64 wine wine64 dpkg-dev cmake ninja-build)
missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "windows stage: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  { "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
      --no-install-recommends "${missing[@]}"; } >/dev/null 2>&1 ||
    skip "mingw-w64 or wine cannot be installed (${missing[*]})"
fi
command -v x86_64-w64-mingw32-g++-posix >/dev/null || skip "mingw-w64's x86_64 g++ (posix threads) is missing"
command -v wine >/dev/null || skip "wine is missing"

started=$(date +%s)

"$root/scripts/windows-sodium.sh" >/dev/null || fail "libsodium for Windows did not build"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root"
fi
# The client's layers embed the placeholder pages: their tests need pages, not the built interface.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKOLIN_WERROR=ON -DVARKOLIN_UI_PLACEHOLDER=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${launcher[@]}" >"$build/configure.log" 2>&1 ||
  { tail -n 30 "$build/configure.log"; fail "configure"; }
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 ||
  { grep -E -B2 -A8 'error|Error' "$build/build.log" | head -n 80; fail "build"; }
built=$(date +%s)

# An X server (Xvfb) for every wine process of the stage, up before wine's first start: wine's background programs
# (the desktop process that wineboot starts) settle at their start whether there is a display, and without one no
# later test can make a window. Xvfb picks a free display number itself and writes it to the file behind -displayfd
# once it accepts connections, so no two runs collide on a number. It ends with the stage.
command -v Xvfb >/dev/null || skip "Xvfb is missing (package xvfb)"
display_file="$build/xvfb.display"
rm -f "$display_file"
Xvfb -displayfd 9 -screen 0 1600x1000x24 -nolisten tcp 9>"$display_file" >"$build/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
stop_display() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
}
trap stop_display EXIT
display_number=""
display_deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$display_deadline" ] && kill -0 "$xvfb_pid" 2>/dev/null; do
  display_number=$(grep -E -m1 -x '[0-9]+' "$display_file" 2>/dev/null)
  [ -n "$display_number" ] && break
  sleep 0.1
done
[ -n "$display_number" ] || { tail -n 20 "$build/xvfb.log"; fail "the display (Xvfb) did not start"; }
export DISPLAY=":$display_number"

# A wine prefix of the stage's own, made once per machine; no Mono or Gecko installer is asked for.
export WINEPREFIX="$root/.cache/windows/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
mkdir -p "$WINEPREFIX"
# The prefix is made by `wineboot --init` alone, then that wine server ends: on a prefix that exists, --init
# leaves two of wine's service managers answering the same pipe, and a service created through one is unknown to
# the other.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >"$build/wineboot-init.log" 2>&1 </dev/null
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
fi
# The wine server and wine's own background programs are started here, with their outputs in a file, and kept
# until the end: a test program started under wine then leaves nothing behind that holds ctest's pipes open.
wineserver -p >"$build/wineserver.log" 2>&1 </dev/null
wineboot >"$build/wineboot.log" 2>&1 </dev/null
# With a display, a program that dies of an unhandled exception would wait on wine's crash dialog until its test's
# time runs out: the dialog is turned off.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >"$build/wine-reg.log" 2>&1 </dev/null
trap 'wineserver -k >/dev/null 2>&1; stop_display' EXIT

(cd "$build" && ctest -j "$jobs" --timeout 300 --output-on-failure >"$output" 2>&1 </dev/null)
rc=$?
wineserver -k >/dev/null 2>&1
stop_display
trap - EXIT
cat "$output"
grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+|^Total Test time' "$output" >"$summary"
finished=$(date +%s)
echo "windows stage: build $((built - started)) s, tests $((finished - built)) s"
[ "$rc" -eq 0 ] || exit 1
