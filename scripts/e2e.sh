#!/usr/bin/env bash
# The end-to-end run: builds what it needs, then installs the packed Setup in a throw-away home
# under Xvfb with a tray host and a real Dovecot, and walks the suite by real X input events.
# Screenshots of every step land in build/e2e-artefacts/ (or the folder given). Last, Setup is
# installed and run in a clean Debian root (tests/e2e/clean_root_run.py).
#   scripts/e2e.sh [artefacts folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
artefacts="${1:-$build/e2e-artefacts}"

for tool in Xvfb trayer xdotool import xdpyinfo xwininfo dovecot dbus-daemon xfwm4 xfce4-panel; do
  if ! command -v "$tool" >/dev/null; then
    echo "e2e: skipped, $tool is not installed (scripts/deps.sh installs it)"
    exit 0
  fi
done

if [ "$(id -u)" -ne 0 ]; then
  echo "e2e: skipped, the Dovecot fixture needs root (its login and mail users)"
  exit 0
fi

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel "${QM_JOBS:-2}" --target setup_package e2e_mail_server >/dev/null
python3 "$root/tests/e2e/e2e_run.py" "$build/bin" "$artefacts"
# The same notifier in a headless Wayland session (sway), with and without XWayland.
QM_BUILD_DIR="$build" bash "$root/scripts/e2e_wayland.sh" "$artefacts/wayland"
# Plasma 5.27 on X11 (kwin_x11 and plasmashell), also with the notifier started before the panel.
QM_BUILD_DIR="$build" bash "$root/scripts/e2e_plasma.sh" "$artefacts/plasma"
# And under a headless GNOME Shell, without a tray and with the AppIndicator extension.
QM_BUILD_DIR="$build" bash "$root/scripts/e2e_gnome.sh" "$artefacts/gnome"
# Setup on a desktop that never had our libraries: a clean Debian root per suite
# (QM_CLEAN_ROOT_SUITES: Debian 12 and 13 by default), made once and kept in the build folder.
# QM_CLEAN_ROOT=0 leaves it out.
if [ "${QM_CLEAN_ROOT:-1}" = 1 ]; then
  QM_BUILD_DIR="$build" QM_CLEAN_ROOT_CACHE="$build/clean-roots" \
    python3 "$root/tests/e2e/clean_root_run.py" "$build/bin/Setup" "$build/bin" "$artefacts/clean-root"
fi
