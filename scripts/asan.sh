#!/usr/bin/env bash
# Builds the native tests with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ (GCC, the programs'
# code at -O0, the same dependencies as the plain build) and runs them with ctest: a memory fault, a leak or
# undefined behaviour in the programs' code that a test runs (varkolin-lan is built the same way), fails that test.
#   scripts/asan.sh [CTEST ARGUMENTS...]   extra arguments go to ctest (e.g. -R Relay to run a part)
#   scripts/asan.sh --build-only           only the build (the full test command builds while other tests run)
#   scripts/asan.sh --programs-only        only the programs and their libraries (the full test command builds them
#                                          while build/ compiles the tests' objects that this build takes from it)
#   scripts/asan.sh --test-only [ARGS...]  only the tests, of a build already made
# Run here: every test of common/ and lan-service/ (units, sockets, TUN device, command line, install, the
# diagnostics and the two-namespace end-to-end tests) and every desktop test of this build: the units, the windows
# and the page's confirm and popup under Xvfb, the single instance, the toast on a bus of its own, the keyring, the
# chime through PulseAudio, the live feed, the alert feed and the updater against the stand-in, the install layout
# and the LAN control against the real varkolin-lan. Only our own processes are instrumented: WebKit's web
# processes, the stand-in, gnome-keyring and PulseAudio are other programs.
# Leaks that fontconfig, Pango and JavaScriptCore keep for the life of a process (font caches, a web view's script
# context) are left out by scripts/lsan-suppressions.txt, each entry naming one library that never calls back into
# our code; desktop_leak_canary_test checks that a leak of ours under GLib's main loop is still reported.
# Not run here: desktop_local_service_test and desktop_lan_e2e_test, which exist only in the build pointed at the
# stand-in (build-local/); a second sanitizer build of the whole desktop for them costs more than CI's time allows.
# ctest's output is kept in build-asan/ctest-summary.log. Exits 2 when the build fails, 1 when a test fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=node-env.sh
source ./scripts/node-env.sh
build="$root/build-asan"
jobs=${VARKOLIN_JOBS:-$(nproc)}
build_step=1
test_step=1
programs_only=0
case "${1:-}" in
  --build-only) test_step=0; shift ;;
  --programs-only) test_step=0; programs_only=1; shift ;;
  --test-only) build_step=0; shift ;;
esac

targets=(common_test log_test lan_unit_test udp_link_test ws_link_test relay_test tun_test lan_host_test lan_cli_test
  lan_install_test lan_diagnostics_test lan_e2e_test desktop_unit_test desktop_window_test desktop_popup_window_test
  varkolin varkolin-lan desktop_toast_test desktop_chime_sound_test desktop_token_test desktop_live_test
  desktop_alert_feed_test desktop_updater_test desktop_layout_test desktop_lan_test desktop_leak_canary)
# The programs (varkolin-lan-testbuild is varkolin-lan with the tests' hooks) hold every library of the programs'
# code: all that this build compiles with flags of its own.
[ "$programs_only" -eq 1 ] && targets=(varkolin varkolin-lan varkolin-lan-testbuild)
# UndefinedBehaviorSanitizer's every check but `vptr` (an object used through a pointer to the wrong polymorphic
# type): that one check made each Boost-heavy file about a fifth slower to compile. The programs make no class
# downcasts, and a use of a destroyed object is a use after free, which AddressSanitizer reports.
san="-fsanitize=address,undefined;-fno-sanitize=vptr;-fno-sanitize-recover=undefined;-fno-omit-frame-pointer"
# The instrumentation goes into the programs' code (every source outside a tests/ folder: the libraries and the
# two programs, with Asio's and Beast's compiled sources), unoptimised and with assertions on. The tests' own files
# are compiled with build/'s flags, so ccache hands this build build/'s test objects: the sanitizers' runtime still
# sees their every allocation and free (a double free, a free of a wrong pointer, a leak), and every access the
# programs' code makes.
# Warnings are the plain build's business (it treats them as errors). Under the sanitizers GCC's flow analysis
# sees uninitialised values in Asio's channels where there are none, so the programs' code here does not stop on
# warnings.
program_options="$san;-O0;-g1;-UNDEBUG;-Wno-maybe-uninitialized;-Wno-error"
build_tree() {
  mkdir -p "$build"
  # The compiler-wide flags are emptied: a build-asan/ configured by an earlier version of this script had the
  # sanitizer flags there, for the tests' files too.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKOLIN_WERROR=ON -DCMAKE_CXX_FLAGS= \
    -DCMAKE_C_FLAGS= -DVARKOLIN_PROGRAM_COMPILE_OPTIONS="$program_options" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DVARKOLIN_NODE_PROGRAM="$(command -v node)" >"$build/configure.log" 2>&1 &&
    cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$build/build.log" 2>&1
}
if [ "$build_step" -eq 1 ] && ! build_tree; then
  tail -n 40 "$build/build.log" "$build/configure.log" 2>/dev/null
  echo "asan: the build failed (see build-asan/configure.log and build-asan/build.log)"
  exit 2
fi
[ "$test_step" -eq 1 ] || exit 0

# Every finding ends the program with a report on standard error; leaks are looked for at each exit.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
# No accessibility bridge in the windows' tests: it keeps its D-Bus connection's memory to the end, and none of these
# tests reads the accessibility tree.
export NO_AT_BRIDGE=1

# What ctest lists of targets not built above (<target>_NOT_BUILT in place of the tests it would have discovered).
excluded='_NOT_BUILT$'
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 -E "$excluded" "$@") | tee "$build/ctest-summary.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
