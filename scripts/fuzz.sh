#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build for a bounded time, from its seed corpus
# (fuzz/corpus/<name>) when there is one. A finding is kept in BUILD_DIR/fuzz-findings.
#   scripts/fuzz.sh BUILD_DIR [SECONDS_EACH]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
seconds="${2:-10}"
findings="$build/fuzz-findings"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"

status=0
for harness in "$build"/fuzz/*_fuzz; do
  name="$(basename "$harness" _fuzz)"
  corpus="$work/$name"
  mkdir -p "$corpus"
  seeds=()
  if [ -d "$root/fuzz/corpus/$name" ]; then seeds=("$root/fuzz/corpus/$name"); fi
  log="$work/$name.log"
  if "$harness" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$findings/$name-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -Eo 'Done [0-9]+ runs' "$log" | tail -1) in ${seconds}s, nothing found"
  else
    echo "fuzz $name: FAULT FOUND (input kept in $findings)"
    tail -60 "$log"
    status=1
  fi
done
exit "$status"
