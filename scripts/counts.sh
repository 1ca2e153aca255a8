# Sourced by the test scripts: the running counts behind their last line "N passed, N failed".
passed=${passed:-0}
failed=${failed:-0}

# Adds the counts of ctest's output kept in a file; no summary there counts as one failure.
count_ctest() {
  local log=$1 line total bad
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  else
    failed=$((failed + 1))
  fi
}

# Adds the counts of a Vitest JSON report (--reporter=json --outputFile.json=FILE) and the run's exit code: a
# missing report, or a failed run with no failed test in it, counts as one failure.
count_vitest() {
  local report=$1 rc=$2 counts p f
  counts=$(node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const broken = (r.testResults ?? []).filter((s) => s.status === "failed" && s.assertionResults.length === 0).length;
    console.log(r.numPassedTests, r.numFailedTests + broken);' "$report" 2>/dev/null)
  if [ -z "$counts" ]; then
    failed=$((failed + 1))
    return
  fi
  read -r p f <<<"$counts"
  passed=$((passed + p))
  failed=$((failed + f))
  [ "$rc" -ne 0 ] && [ "$f" -eq 0 ] && failed=$((failed + 1))
  return 0
}

# Adds the counts of a log whose last such line is "N passed, N failed" (one word and a colon may stand before it),
# and the run's exit code.
count_summary() {
  local log=$1 rc=$2 l p f
  l=$(grep -E '^([A-Za-z]+: )?[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
  if [ -n "$l" ]; then
    p=$(sed -E 's/^([A-Za-z]+: )?([0-9]+) passed.*/\2/' <<<"$l")
    f=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$l")
    passed=$((passed + p))
    failed=$((failed + f))
    [ "$rc" -ne 0 ] && [ "$f" -eq 0 ] && failed=$((failed + 1))
  else
    [ "$rc" -eq 0 ] || failed=$((failed + 1))
  fi
  return 0
}
