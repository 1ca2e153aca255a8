#!/usr/bin/env bash
# Checks that the C++ files of the formatted folders follow .clang-format. Prints the files that do not and
# exits 1 when there are any. Folders join the list once they have been formatted as a whole.
set -uo pipefail
cd "$(dirname "$0")/.."

formatted=(common lan-service fuzz desktop)

bad=0
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file"
    bad=1
  fi
done < <(find "${formatted[@]}" -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0)
exit "$bad"
