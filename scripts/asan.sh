#!/usr/bin/env bash
# Builds the native tests with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ (GCC, -O1, the same
# dependencies as the plain build) and runs them with ctest: a memory fault, a leak or undefined behaviour in a
# test, or in a program it runs (varkolin-lan is built the same way), fails that test.
#   scripts/asan.sh [CTEST ARGUMENTS...]   extra arguments go to ctest (e.g. -R Relay to run a part)
# Run here: every test of common/ and lan-service/ (units, sockets, TUN device, command line, install, the
# diagnostics and the two-namespace end-to-end tests) and the desktop's unit tests. Not yet run here: the desktop
# tests that drive GTK and WebKitGTK windows, the keyring, PulseAudio, the live feed, the updater, the install
# layout and the LAN control against the stand-in (the desktop_* tests of ctest and the discovered tests of
# desktop_updater_test, desktop_layout_test and desktop_lan_test); they are neither built nor run.
# ctest's output is kept in build-asan/ctest-summary.log. Exits 2 when the build fails, 1 when a test fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=node-env.sh
source ./scripts/node-env.sh
build="$root/build-asan"
jobs=${VARKOLIN_JOBS:-$(nproc)}

targets=(common_test log_test lan_unit_test relay_test tun_test lan_host_test lan_cli_test lan_install_test
  lan_diagnostics_test lan_e2e_test desktop_unit_test)
san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Warnings are the plain build's business (it treats them as errors). Under the sanitizers GCC's flow analysis
# sees uninitialised values in Asio's channels where there are none, so this build does not stop on warnings.
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS="$san -Wno-maybe-uninitialized" -DCMAKE_C_FLAGS="$san" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DVARKOLIN_NODE_PROGRAM="$(command -v node)" \
  >"$build/configure.log" 2>&1 &&
  cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$build/build.log" 2>&1
if [ $? -ne 0 ]; then
  tail -n 40 "$build/build.log" "$build/configure.log" 2>/dev/null
  echo "asan: the build failed (see build-asan/configure.log and build-asan/build.log)"
  exit 2
fi

# Every finding ends the program with a report on standard error; leaks are looked for at each exit.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# What ctest still lists of the targets not built above: the desktop_* tests, and <target>_NOT_BUILT in place of
# the tests a target not built would have discovered.
excluded='^desktop_|_NOT_BUILT$'
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 -E "$excluded" "$@") | tee "$build/ctest-summary.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
