#!/usr/bin/env bash
# The notifier under Plasma 5.27 on X11: kwin_x11 and plasmashell on Xvfb (software rendering),
# xembedsniproxy beside plasmashell as a log-in starts it, on a private session bus, as a
# throw-away user. Clicks are real X input events (xdotool).
#  1. plasmashell first: the icon is a StatusNotifierItem in the panel's tray; a single click
#     opens the newest letter's web mail once and leaves the window in the tray, a double click
#     restores it; the alert and the window end above the panel.
#  2. the notifier first (the log-in race): with kwin alone the window and the alert come up,
#     then plasmashell: both move above the panel once it takes its space, the icon is the
#     program's own StatusNotifierItem (no XEmbed icon shown through xembedsniproxy) and a double
#     click on it restores the window.
#  3. plasmashell killed and started again: the icon comes back in the tray.
# The letter is on the test's mail server. Every step's picture and the desktop's logs land in
# the artefacts folder. Checks that fail are all reported at the end; a wait that times out
# ends the run.
#   scripts/e2e_plasma.sh [artefacts folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
artefacts="${1:-$build/e2e-artefacts/plasma}"

for tool in Xvfb xhost xdpyinfo kwin_x11 plasmashell xembedsniproxy kded5 xdotool xwininfo xprop \
  import dbus-daemon dbus-send dbus-monitor dovecot; do
  if ! PATH="$PATH:/usr/sbin" command -v "$tool" >/dev/null; then
    echo "e2e-plasma: skipped, $tool is not installed (scripts/deps.sh installs it)"
    exit 0
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "e2e-plasma: skipped, the throw-away session user and the mail server need root"
  exit 0
fi

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel "${QM_JOBS:-2}" --target quorva_mail qm-state e2e_mail_server \
  >/dev/null
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png "$artefacts"/*.log
started_at=$SECONDS

user="plqm$$"
work="$(mktemp -d /tmp/pl-qm-plasma.XXXXXX)"
chmod 0755 "$work"
home="$work/home"
probe="$work/probe"
report="$probe/Quorva Mail.json"
useradd --no-create-home --home-dir "$home" --shell /usr/sbin/nologin "$user"
display=""
for n in $(seq 160 199); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || {
    display=":$n"
    break
  }
done
[ -n "$display" ] || {
  echo "e2e-plasma: FAILED: no free X display between :160 and :199"
  exit 1
}
export DISPLAY="$display"

xvfb_pid=""
bus=""
bus_pid=""
# Every program of the session is started through start_as, which writes down its process id:
# it is ended by that id. What the bus started on its own (kded5 and the like) is the throw-away
# user's, ended by id once the session is over.
stop_session() {
  local file pid
  for file in "$work"/pids/*; do
    [ -e "$file" ] || continue
    pid="$(cat "$file")"
    kill "$pid" 2>/dev/null || true
    rm -f "$file"
  done
  [ -z "$bus_pid" ] || kill "$bus_pid" 2>/dev/null || true
  bus_pid=""
  for pid in $(pgrep -u "$user"); do
    kill "$pid" 2>/dev/null || true
  done
  for _ in $(seq 1 50); do
    [ -n "$(pgrep -u "$user")" ] || break
    sleep 0.1
  done
  for pid in $(pgrep -u "$user"); do
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
cleanup() {
  [ -z "${clock_pid:-}" ] || kill "$clock_pid" 2>/dev/null || true
  if [ -n "${MAIL_PID:-}" ]; then
    [ -z "${MAIL[1]:-}" ] || echo quit >&"${MAIL[1]}" || true
    wait "$MAIL_PID" 2>/dev/null || true
  fi
  stop_session
  for _ in $(seq 1 50); do
    userdel "$user" 2>/dev/null && break
    sleep 0.1
  done
  rm -rf "$work"
}
trap cleanup EXIT

shot_no=0
shot() { # name: the whole screen
  shot_no=$((shot_no + 1))
  import -window root "$artefacts/$(printf %02d "$shot_no")_$1.png" 2>/dev/null || true
}
failures=()
check_failed() { # a check that is false: noted, pictured, and the run goes on
  echo "e2e-plasma: CHECK FAILED: $*"
  failures+=("$*")
  shot "check_failed"
}
fail() {
  echo "e2e-plasma: FAILED: $*"
  [ ${#failures[@]} -eq 0 ] || printf 'e2e-plasma: after the failed check: %s\n' "${failures[@]}"
  shot "failure"
  exit 1
}
say() { echo "e2e-plasma: $*"; }

# waited seconds command…: whether the command succeeded within that time, asked every 0.2 s.
waited() {
  local seconds="$1" start=$SECONDS
  shift
  while [ $((SECONDS - start)) -lt "$seconds" ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
wait_for() { # what seconds command…: a timeout ends the run
  local what="$1" seconds="$2"
  shift 2
  waited "$seconds" "$@" || fail "timed out after $seconds s waiting for $what"
}
wait_check() { # what seconds command…: a timeout is a failed check, and the run goes on
  local what="$1" seconds="$2"
  shift 2
  waited "$seconds" "$@" && return 0
  check_failed "no $what within $seconds s"
  return 1
}

as_user() {
  runuser -u "$user" -- env -i PATH="$work/bin:/usr/bin:/bin" HOME="$home" LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" DISPLAY="$display" \
    DBUS_SESSION_BUS_ADDRESS="$bus" XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=x11 \
    XDG_SESSION_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 \
    QT_QUICK_BACKEND=software LIBGL_ALWAYS_SOFTWARE=1 KWIN_COMPOSE=N \
    QM_AUTOMATION_DIR="$probe" SSL_CERT_FILE="$work/ca.pem" "$@"
}
start_as() { # name command…: in the background, its output in the artefacts' log of that name
  local name="$1"
  shift
  rm -f "$work/pids/$name"
  as_user sh -c 'echo $$ >"$0"; exec "$@"' "$work/pids/$name" "$@" \
    >>"$artefacts/$run-$name.log" 2>&1 &
  wait_for "$name to start" 10 test -s "$work/pids/$name"
}
pid_of() { cat "$work/pids/$1" 2>/dev/null; }
running() { kill -0 "$(pid_of "$1")" 2>/dev/null; }

on_bus() { as_user dbus-send --session --print-reply "$@"; }
has_owner() {
  on_bus --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" |
    grep -q 'boolean true'
}
registered_items() {
  on_bus --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:RegisteredStatusNotifierItems 2>/dev/null | sed -n 's/^ *string "\(.*\)"$/\1/p'
}
host_registered() {
  on_bus --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:IsStatusNotifierHostRegistered | grep -q 'boolean true'
}
owner_pid() {
  on_bus --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
    "string:$1" 2>/dev/null | awk '/uint32/ {print $2}'
}
items_of() { # name: the items the session's program of that name registered with the watcher
  local item pid
  pid="$(pid_of "$1")"
  for item in $(registered_items); do
    [ "$(owner_pid "${item%%/*}")" != "$pid" ] || echo "$item"
  done
}
has_items_of() { [ -n "$(items_of "$1")" ]; }

# Where things are: the program's report, the work area kwin gives out, the panel's window.
window_box() { python3 "$root/tests/e2e/desktop_probe.py" window "$report" "$1"; }
shown() { window_box "$1" >/dev/null; }
hidden() { ! window_box "$1" >/dev/null; }
bottom_of() { window_box "$1" | awk '{print $2 + $4}'; }
work_area_bottom() { xprop -root _NET_WORKAREA | awk -F'[=,]' '{print $3 + $5; exit}'; }
screen_bottom=768
panel_took_space() { [ "$(work_area_bottom)" -lt "$screen_bottom" ]; }
above_panel() { # window name: its bottom at or above the work area's
  local bottom
  bottom="$(bottom_of "$1")" && [ -n "$bottom" ] && [ "$bottom" -le "$(work_area_bottom)" ]
}
panel_box() { # x y w h of plasmashell's visible window along the bottom of the screen
  local id
  for id in $(xdotool search --onlyvisible --class plasmashell 2>/dev/null); do
    xwininfo -id "$id" | awk -v bottom="$screen_bottom" '
      /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
      /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF}
      END {if (y + h == bottom && h < 100 && w > 200) {print x, y, w, h; found=1} exit !found}' &&
      return 0
  done
  return 1
}
icon=""
icon_in_panel() { # the coloured box in the panel: its centre on the screen, and its size
  local panel
  panel="$(panel_box)" || return 1
  # shellcheck disable=SC2086 # the panel's four numbers
  import -window root -depth 8 ppm:- | python3 "$root/tests/e2e/desktop_probe.py" icon $panel
}
find_icon() { # the icon, once it is in place: two looks apart agree and it is one icon's size
  local first second x1 y1 x2 y2 w h
  first="$(icon_in_panel)" || return 1
  sleep 0.3
  second="$(icon_in_panel)" || return 1
  read -r x1 y1 _ <<<"$first"
  read -r x2 y2 w h <<<"$second"
  [ $((x1 - x2)) -le 3 ] && [ $((x2 - x1)) -le 3 ] && [ $((y1 - y2)) -le 3 ] &&
    [ $((y2 - y1)) -le 3 ] && [ "$w" -le 32 ] && [ "$h" -le 32 ] || return 1
  icon="$second"
}
click_icon() { # clicks
  local x y
  find_icon || fail "the icon is not in the panel to be clicked"
  read -r x y _ <<<"$icon"
  xdotool mousemove --sync "$x" "$y"
  sleep 0.2
  xdotool click --repeat "$1" --delay 80 1
}
opened() { cat "$home/opened.txt" 2>/dev/null || true; }
opened_any() { [ -n "$(opened)" ]; }
minimise_window() { # the notifier's X window of the main window's size, minimised by kwin
  local id size box
  box="$(window_box mainWindow)" || fail "the window is not in the notifier's report"
  for id in $(xdotool search --onlyvisible --pid "$(pid_of notifier)"); do
    size="$(xwininfo -id "$id" | awk '/^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print w, h}')"
    if [ "$size" = "$(awk '{print $3, $4}' <<<"$box")" ]; then
      xdotool windowminimize "$id"
      return 0
    fi
  done
  fail "the notifier's window ($box) is not on the X screen"
}

# The test's letter: one unseen on the mail server; a time server with this machine's clock (the
# notifier checks mail only with the network's date).
python3 "$root/tests/e2e/e2e_support.py" >"$work/clock.port" &
clock_pid=$!
run=setup
wait_for "the time server" 10 test -s "$work/clock.port"
coproc MAIL { exec "$build/bin/e2e_mail_server" anna@localhost e2e-Secret-7 2>"$work/mail.log"; }
read -r ready imap_port ca_file <&"${MAIL[0]}" || true
[ "${ready:-}" = ready ] || fail "the mail server did not start: $(cat "$work/mail.log")"
cp "$ca_file" "$work/ca.pem"
printf '%s\r\n' "From: Petro <petro@example.org>" "To: anna@localhost" "Subject: Plasma hello" \
  "Date: $(date -R)" "Message-ID: <plasma-1@example.org>" "" "Hi." >"$work/letter.eml"
echo "deliver $work/letter.eml" >&"${MAIL[1]}"
read -r delivered _ <&"${MAIL[0]}"
[ "$delivered" = delivered ] || fail "the letter was not delivered"
webmail="https://mail.localhost/inbox"

# The web mail "opens" by writing its address down: a stand-in for xdg-open, first on PATH.
mkdir -p "$work/bin" "$work/program" "$work/pids"
printf '#!/bin/sh\necho "$1" >>%s\n' "$home/opened.txt" >"$work/bin/xdg-open"
chmod 0755 "$work/bin/xdg-open"
install -m 0755 "$build/bin/qm-state" "$work/bin/qm-state"
cp "$build/bin/QuorvaMail" "$work/program/"
clock="127.0.0.1:$(cat "$work/clock.port")"
printf '[General]\nDirectoryUrl=https://127.0.0.1:1/x.txt\nTimeServer=%s\nTimeServerFallback=%s\n' \
  "$clock" "$clock" >"$work/program/QuorvaMail.ini"

# The session's bus starts only what a Plasma session has its bus start: the activity manager
# (without it plasmashell loads no shell) and the global shortcuts. No keyring, no portal.
mkdir -m 0755 "$work/services"
for service in org.kde.ActivityManager org.kde.kglobalaccel; do
  [ ! -e "/usr/share/dbus-1/services/$service.service" ] ||
    cp "/usr/share/dbus-1/services/$service.service" "$work/services/"
done
sed -e "s|@LISTEN@|unix:dir=$work/runtime|" -e "s|@SERVICEDIR@|$work/services|" \
  "$root/tests/e2e/private-bus.conf" >"$work/session.conf"
chmod 0644 "$work/session.conf"

# One thin panel along the bottom holding the system tray alone. Beside the notifier's icon the
# tray shows its own grey ones (the keyboard, the arrow to the hidden items).
write_panel_layout() {
  cat >"$home/.config/plasma-org.kde.plasma.desktop-appletsrc" <<'EOF'
[Containments][1]
activityId=
formfactor=2
immutability=1
lastScreen=0
location=4
plugin=org.kde.panel
wallpaperplugin=org.kde.image

[Containments][1][Applets][2]
immutability=1
plugin=org.kde.plasma.systemtray

[Containments][1][Applets][2][Configuration]
SystrayContainmentId=3

[Containments][1][General]
AppletOrder=2

[Containments][3]
activityId=
formfactor=2
immutability=1
lastScreen=0
location=4
plugin=org.kde.plasma.private.systemtray
wallpaperplugin=org.kde.image

EOF
}

# A fresh home and display: Xvfb, the session's bus, kwin_x11. The notifier's state has the
# account with the letter and starts in the tray where there is one.
start_desktop() { # run name
  run="$1"
  say "$run"
  rm -rf "$home" "$work/runtime" "$probe" "$home/opened.txt"
  mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$work/runtime" "$probe"
  chmod 0700 "$work/runtime"
  # The user was told where the key file is, at an earlier start: no notice covers the views.
  mkdir -p "$home/.local/share/QuorvaMail/keys"
  chmod 0700 "$home/.local/share/QuorvaMail" "$home/.local/share/QuorvaMail/keys"
  install -m 0600 /dev/null "$home/.local/share/QuorvaMail/keys/master.key.told"
  write_panel_layout
  chown -R "$user" "$home" "$work/runtime" "$probe" "$work/program" "$work/pids"
  Xvfb "$display" -screen 0 "1366x${screen_bottom}x24" -nolisten tcp \
    >"$artefacts/$run-Xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for "Xvfb" 10 xdpyinfo
  # The session's programs are the throw-away user's; the driver's tools are root's.
  xhost "+si:localuser:$user" >/dev/null
  local address
  address="$(as_user dbus-daemon --config-file="$work/session.conf" --fork --print-address=1 \
    --print-pid=1)" || fail "the session's bus did not start"
  bus="$(sed -n 1p <<<"$address")"
  bus_pid="$(sed -n 2p <<<"$address")"
  # Who holds the tray's watcher when, and what it announces: the bus's side of the tray's story.
  start_as tray-bus dbus-monitor --session \
    "type='signal',member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'" \
    "type='signal',interface='org.kde.StatusNotifierWatcher'"
  # The state is this machine's, as the notifier names it for this user, and the password is
  # sealed with the key in the user's own data folder.
  local computer_id
  computer_id="$(as_user qm-state computer-id)"
  cat >"$work/state.json" <<EOF
{"Check_VTray": true, "ComputerId": "$computer_id", "Spin_VremPokVspOkn": 600, "ListSob": [],
 "ListEm": [{"Domain": "localhost", "UrlVhod": "$webmail", "Login": "anna",
             "Parol": "e2e-Secret-7", "HostIMAP": "127.0.0.1", "PortIMAP": $imap_port}]}
EOF
  chmod 0644 "$work/state.json"
  as_user qm-state build "$work/state.json" "$work/program/Posl.kvd" >/dev/null
  start_as kwin kwin_x11 --replace
  wait_for "kwin to manage the screen" 30 eval \
    "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
}
# As a log-in starts them: kded5 (it holds the StatusNotifierWatcher), the XEmbed proxy, the shell.
start_plasma() {
  start_as kded5 kded5
  start_as xembedsniproxy xembedsniproxy
  start_as plasmashell plasmashell --no-respawn
  wait_for "plasmashell's panel" 90 panel_box
  wait_for "the panel's space taken from the work area" 30 panel_took_space
  wait_for "the tray's StatusNotifierWatcher on the bus" 30 has_owner org.kde.StatusNotifierWatcher
  wait_for "the tray's StatusNotifierHost" 30 host_registered
  say "panel at $(panel_box), work area ends at $(work_area_bottom)"
}
start_notifier() { # its log says which tray it found
  start_as notifier env -C "$work/program" QT_LOGGING_RULES=qm.tray.info=true ./QuorvaMail
}
# The icon is the notifier's own StatusNotifierItem, not an XEmbed icon xembedsniproxy shows.
check_own_item() {
  wait_check "StatusNotifierItem of the notifier's own in the watcher's list" 20 \
    has_items_of notifier || true
  local proxied
  proxied="$(items_of xembedsniproxy)"
  [ -z "$proxied" ] ||
    check_failed "the icon is an XEmbed icon shown by xembedsniproxy as $proxied"
  say "watcher's items: $(registered_items | tr '\n' ' ')(notifier pid $(pid_of notifier)," \
    "xembedsniproxy pid $(pid_of xembedsniproxy))"
}
check_above_panel() { # window name, what
  waited 20 above_panel "$1" ||
    check_failed "$2 is not above the panel after 20 s: it ends at $(bottom_of "$1" || true)," \
      "the work area at $(work_area_bottom)"
  say "$2 ends at $(bottom_of "$1" || true), the work area at $(work_area_bottom)"
}

# 1. plasmashell first.
start_desktop "plasmashell-first"
start_plasma
shot "plasma_panel"
start_notifier
wait_for "the alert of the letter" 60 shown alertWindow
check_own_item
wait_for "the icon drawn in the panel's tray" 30 find_icon
say "icon at $icon (centre x y, width height)"
sleep 0.5
shot "plasma_tray_alert"
! shown mainWindow || check_failed "the window showed at a start in the tray"
check_above_panel alertWindow "the alert"
# One click: past the double-click interval the newest letter's web mail opens, once, and the
# window stays in the tray.
click_icon 1
wait_for "the web mail from a single click" 10 opened_any
sleep 1.5
[ "$(opened)" = "$webmail" ] || check_failed "a single click opened: $(opened | tr '\n' ' ')"
! shown mainWindow || check_failed "a single click restored the window"
shot "plasma_single_click"
# A double click brings the window back and opens nothing.
click_icon 2
if wait_check "window restored by a double click" 15 shown mainWindow; then
  sleep 1
  [ "$(opened)" = "$webmail" ] ||
    check_failed "a double click opened the web mail: $(opened | tr '\n' ' ')"
  check_above_panel mainWindow "the window"
fi
shot "plasma_double_click"
stop_session

# 2. The notifier before plasmashell, as at a log-in where it starts first: no tray at all.
start_desktop "notifier-first"
start_notifier
wait_for "the window without a tray" 60 shown mainWindow
wait_for "the alert of the letter" 60 shown alertWindow
say "before the panel: the window ends at $(bottom_of mainWindow)," \
  "the alert at $(bottom_of alertWindow)"
shot "kwin_alone"
start_plasma
check_above_panel alertWindow "the alert"
check_above_panel mainWindow "the window"
sleep 0.5
shot "plasma_came_later"
# Minimised with a tray there, the window goes to the tray.
minimise_window
wait_check "window hidden to the tray on minimising" 15 hidden mainWindow || true
check_own_item
if wait_check "icon drawn in the panel's tray" 30 find_icon; then
  say "icon at $icon"
  shot "later_tray"
  click_icon 2
  wait_check "window restored by a double click on the icon" 15 shown mainWindow || true
fi
shot "later_double_click"

# 3. plasmashell ends and starts again: the icon comes back.
run="host-restart"
say "$run"
shown mainWindow && minimise_window
wait_check "window in the tray before the restart" 15 hidden mainWindow || true
kill -KILL "$(pid_of plasmashell)"
wait_for "the panel to go" 20 eval '! panel_box'
shot "plasmashell_gone"
start_as plasmashell plasmashell --no-respawn
wait_for "plasmashell's panel again" 90 panel_box
if wait_check "icon drawn in the tray again" 30 find_icon; then
  say "icon at $icon"
  check_own_item
  shot "plasma_restarted"
  click_icon 2
  wait_check "window restored by a double click after the restart" 15 shown mainWindow || true
fi
shot "restarted_double_click"
stop_session

say "ran $((SECONDS - started_at)) s; pictures and logs in $artefacts"
if [ ${#failures[@]} -gt 0 ]; then
  say "FAILED, ${#failures[@]} check(s):"
  printf '  - %s\n' "${failures[@]}"
  exit 1
fi
say "passed"
