#!/usr/bin/env bash
# Builds the notifier and takes pictures of its mail tab for the documentation: the three
# built-in languages and three contrasting skins. Each run starts the real program under Xvfb in
# a throw-away home with a prepared state file; the window saves its own picture and ends.
#   scripts/screenshots.sh [output folder]   (default docs/screenshots)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/screenshots}"
build="$root/build"

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel 2 --target quorva_mail qm-state lng_rus help_file >/dev/null
mkdir -p "$out"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# name  language index  skin index
shots=(
  "mail_rus_81 0 81"
  "mail_bel_81 1 81"
  "mail_ukr_81 2 81"
  "mail_rus_82 0 82"
  "mail_rus_41 0 41"
)

for shot in "${shots[@]}"; do
  read -r name language skin <<<"$shot"
  home="$work/$name"
  program="$home/program"
  mkdir -p "$program"
  cp "$build/bin/QuorvaMail" "$program/"
  # Two accounts, so the list shows rows; the directory is the built-in one, as the download
  # address below is refused at once (no network needed, and the same picture every time).
  cat >"$home/state.json" <<EOF
{"LanguageIndex": $language, "SkinIndex": $skin, "ListEm": [
  {"Domain": "example.org", "UrlVhod": "", "Login": "ivan.petrov", "Parol": "secret",
   "HostIMAP": "imap.example.org", "PortIMAP": 993},
  {"Domain": "mail.example.net", "UrlVhod": "https://mail.example.net", "Login": "olga",
   "Parol": "secret", "HostIMAP": "imap.example.net", "PortIMAP": 143}]}
EOF
  printf '[General]\nDirectoryUrl=https://127.0.0.1:1/quorvamailimap.txt\n' >"$program/QuorvaMail.ini"
  (
    cd "$program"
    export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
    unset DBUS_SESSION_BUS_ADDRESS
    "$build/bin/qm-state" build "$home/state.json" "$program/Posl.kvd"
    QM_SCREENSHOT="$out/$name.png" xvfb-run -a -s "-screen 0 1280x1024x24" ./QuorvaMail
  )
  echo "$out/$name.png"
done
