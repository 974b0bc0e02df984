#!/usr/bin/env bash
# Installs the dependencies, builds the suite and starts the notifier (under Xvfb without a display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"

build="${QM_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target quorva_mail

# The notifier keeps its state beside the executable and reads yazik.txt from its working folder.
cd "$build/bin"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ./QuorvaMail "$@"
fi
exec ./QuorvaMail "$@"
