#!/usr/bin/env bash
# Checks the naming convention (.clang-tidy) over every source file of a configured build:
#   scripts/lint.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
python3 - "$build/compile_commands.json" "$root" >"$build/lint-files.txt" <<'PY'
import json, sys
root = sys.argv[2]
files = sorted({e["file"] for e in json.load(open(sys.argv[1]))
                if e["file"].startswith(root + "/") and "/build" not in e["file"][len(root):]})
print("\n".join(files))
PY
status=0
xargs -P "$(nproc)" -n 8 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option <"$build/lint-files.txt" \
  >"$build/lint.log" 2>/dev/null || status=$?
if [ "$status" != 0 ] || grep -q "warning:\|error:" "$build/lint.log"; then
  grep -E "warning:|error:" "$build/lint.log" | sort -u
  echo "lint: names off the convention (see .clang-tidy)" >&2
  exit 1
fi
echo "lint: $(wc -l <"$build/lint-files.txt") files follow the naming convention"
