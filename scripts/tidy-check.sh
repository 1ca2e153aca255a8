#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the programs' sources: every .cpp of common/, lan-service/ and
# desktop/ that a build compiles, tests (and common/boost_*.cpp, which are Boost's own) left out. Prints what it
# finds and exits 1 when it finds anything.
#   scripts/tidy-check.sh [BUILD]   BUILD: a configured build folder with compile_commands.json (default
#                                   build-tidy/, configured here when missing: configuring is enough, nothing is
#                                   built)
# Where the build compiles a target's files together (VARKOLIN_UNITY), clang-tidy reads them so too: one run reads
# the headers they share once, and reports each finding in the file it is in.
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
    -DVARKOLIN_CCACHE=OFF >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; echo "tidy: configuring $build failed"; exit 1; }
fi

# What to read: the compiled files inside the source tree (generated ones live in the build folder), no tests; a
# file compiled within others (Unity/unity_*.cxx) through the compiler run that holds it. The first line is the
# number of our files, the others what clang-tidy reads.
mapfile -t files < <(python3 - "$root" "$build/compile_commands.json" <<'PY'
import json, os, re, sys
root, db = os.path.realpath(sys.argv[1]), sys.argv[2]

def ours(rel):
    top = rel.split(os.sep)[0]
    # common/boost_*.cpp only include Boost's own sources (Asio and Beast compiled once): nothing of ours to check.
    if os.path.basename(rel).startswith("boost_"):
        return False
    return top in ("common", "lan-service", "desktop") and "/tests/" not in "/" + rel and "/bench/" not in "/" + rel

runs, sources = set(), set()
for entry in json.load(open(db)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if os.path.basename(os.path.dirname(path)) == "Unity":
        with open(path) as unity:
            included = re.findall(r'^#include "([^"]+)"', unity.read(), re.M)
        rels = [os.path.relpath(os.path.realpath(os.path.join(os.path.dirname(path), name)), root)
                for name in included]
        mine = [rel for rel in rels if ours(rel)]
        if mine and len(mine) != len(rels):
            sys.exit(f"tidy: {path} compiles our files with others ({', '.join(rels)}): compile them apart")
        if mine:
            runs.add(path)
            sources.update(mine)
        continue
    rel = os.path.relpath(path, root)
    if ours(rel):
        runs.add(rel)
        sources.add(rel)
print(len(sources))
print("\n".join(sorted(runs)))
PY
)
count=${files[0]:-0}
[ "$count" -gt 0 ] || { echo "tidy: no sources to read in $build/compile_commands.json"; exit 1; }
files=("${files[@]:1}")

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One clang-tidy per file or compiler run, JOBS at a time; each one's findings go to a file of its own. The settings
# are named: a build folder outside the source tree has no .clang-tidy above it. A clang-tidy that fails (it cannot
# read the file, or crashes) is a finding, its messages kept beside it.
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -I{} sh -c '
  name=$3/$(echo "$2" | tr / _)
  clang-tidy --config-file="$4" -p "$1" --quiet "$2" >"$name.txt" 2>"$name.err" && exit
  echo "$2: error: clang-tidy ended with status $?" >>"$name.txt"' _ "$build" {} "$out" "$root/.clang-tidy"
# Findings in headers show once per file that includes them: each is printed once.
findings=$(cat "$out"/*.txt | grep -E '^[^ ].*: (warning|error): ' | sort -u)
if [ -n "$findings" ]; then
  echo "$findings" | sed "s|^$root/||"
  for failed in $(grep -l ': error: clang-tidy ended with status' "$out"/*.txt); do
    echo "---- clang-tidy's messages for $(grep -m 1 ': error: clang-tidy ended' "$failed" | cut -d: -f1):"
    tail -n 20 "${failed%.txt}.err"
  done
  echo "tidy: $(echo "$findings" | wc -l) findings in $count files"
  exit 1
fi
echo "tidy: $count files clean (${#files[@]} clang-tidy runs)"
