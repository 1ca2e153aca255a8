#!/usr/bin/env bash
# Checks that the C++ files of the formatted folders follow .clang-format. Prints the files that do not and
# exits 1 when there are any. Folders join the list once they have been formatted as a whole.
set -uo pipefail
cd "$(dirname "$0")/.."

formatted=(common lan-service fuzz desktop)

# One clang-format for all the files (one process per file took 20 times as long); it names each place that
# differs, and the files are taken from those lines.
report=$(find "${formatted[@]}" -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0 |
  xargs -0 clang-format --dry-run --Werror 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 0 ]; then
  bad=$(grep -oE '^[^:]+\.(cpp|hpp):[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u)
  if [ -z "$bad" ]; then
    echo "$report"
    echo "clang-format failed"
  else
    sed 's/^/not formatted: /' <<<"$bad"
  fi
  exit 1
fi
