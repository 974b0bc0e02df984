#!/usr/bin/env bash
# Pictures of every screen for a person to review: the window's three tabs, the reminder editor,
# the dialogs, the desktop alert, the Setup pages and the uninstaller's question. The window tests
# that check every screen's layout save what they look at, here under Xvfb with the desktop's
# fonts: the three languages in the default skin, and Russian in one skin of each family.
#   scripts/screen_walk.sh [output folder]   (default build/screen_walk)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
out="${1:-$build/screen_walk}"

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel 2 --target gui_screen_walk_test >/dev/null
mkdir -p "$out"
out="$(cd "$out" && pwd)"

test_binary="$(find "$build" -type f -name gui_screen_walk_test -perm -u+x | head -n 1)"
# The default skin in every language, every family in Russian, and the installer.
filter='EachLanguageAndSkinFamily/NotifierScreens.*/*_skin81:EachLanguageAndSkinFamily/NotifierScreens.*/rus_*:InstallerScreens.*'

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
# A failing layout check still leaves its pictures; say so but keep them.
HOME="$home" QT_QPA_PLATFORM=xcb QM_SCREEN_WALK_DIR="$out" CANBERRA_DRIVER=null \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$test_binary" --gtest_filter="$filter" \
  --gtest_brief=1 || echo "screen_walk: the layout check reported failures (see above)" >&2
echo "$(ls "$out"/*.png | wc -l) pictures in $out"
