#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the programs' sources: every .cpp of common/, lan-service/ and
# desktop/ that a build compiles, tests (and common/boost_*.cpp, which are Boost's own) left out. Prints what it
# finds and exits 1 when it finds anything.
#   scripts/tidy-check.sh [BUILD]   BUILD: a configured build folder with compile_commands.json (default
#                                   build-tidy/, configured here when missing: configuring is enough, nothing is
#                                   built)
# VARKOLIN_JOBS=N runs N clang-tidy at once (default: the number of CPUs).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-tidy}
jobs=${VARKOLIN_JOBS:-$(nproc)}

command -v clang-tidy >/dev/null || { echo "tidy: clang-tidy is missing"; exit 1; }
if [ ! -f "$build/compile_commands.json" ]; then
  # The interface's pages are not needed to read the sources: the placeholder page stands in for them.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKOLIN_UI_PLACEHOLDER=ON \
    -DVARKOLIN_CCACHE=OFF -DVARKOLIN_UNITY=OFF >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; echo "tidy: configuring $build failed"; exit 1; }
fi

# The sources: compiled files inside the source tree (generated ones live in the build folder), no tests.
mapfile -t files < <(python3 - "$root" "$build/compile_commands.json" <<'PY'
import json, os, sys
root, db = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(db)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    top = rel.split(os.sep)[0]
    # common/boost_*.cpp only include Boost's own sources (Asio and Beast compiled once): nothing of ours to check.
    if os.path.basename(rel).startswith("boost_"):
        continue
    if top in ("common", "lan-service", "desktop") and "/tests/" not in "/" + rel and "/bench/" not in "/" + rel:
        seen.add(rel)
print("\n".join(sorted(seen)))
PY
)
[ "${#files[@]}" -gt 0 ] || { echo "tidy: no sources found in $build/compile_commands.json"; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One clang-tidy per file, JOBS at a time; each file's findings go to a file of its own.
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -I{} sh -c \
  'clang-tidy -p "$1" --quiet "$2" >"$3/$(echo "$2" | tr / _).txt" 2>/dev/null || true' _ "$build" {} "$out"
# Findings in headers show once per file that includes them: each is printed once.
findings=$(cat "$out"/*.txt | grep -E '^[^ ].*: (warning|error): ' | sort -u)
if [ -n "$findings" ]; then
  echo "$findings" | sed "s|^$root/||"
  echo "tidy: $(echo "$findings" | wc -l) findings in ${#files[@]} files"
  exit 1
fi
echo "tidy: ${#files[@]} files clean"
