#!/usr/bin/env bash
# The notifier in a Wayland session: a headless sway, once with XWayland (the window and the
# alert run there and the alert sits at the bottom right of the screen), once without (the
# alert becomes a desktop notification, shown by dunst on a private session bus), and once with
# swaybar's tray, clicked (a single click leaves the window in the tray, a double click restores
# it). A reminder due
# now raises the alert, so no mail server is needed. Pictures land in the artefacts folder.
#   scripts/e2e_wayland.sh [artefacts folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
artefacts="${1:-$build/e2e-artefacts/wayland}"

for tool in sway swaymsg grim dunst Xwayland dbus-run-session dbus-monitor dbus-send xwininfo \
  dovecot; do
  if ! PATH="$PATH:/usr/sbin" command -v "$tool" >/dev/null; then
    echo "e2e-wayland: skipped, $tool is not installed (scripts/deps.sh installs it)"
    exit 0
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "e2e-wayland: skipped, the throw-away session user needs root to be made"
  exit 0
fi

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel "${QM_JOBS:-2}" --target quorva_mail qm-state e2e_mail_server >/dev/null
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png

# sway refuses to run as root: a user of its own, removed at the end with its files.
user="qmway$$"
work="$(mktemp -d /tmp/qm-wayland.XXXXXX)"
chmod 0755 "$work"
install -m 0755 "$build/bin/qm-state" "$work/qm-state"
useradd --no-create-home --home-dir "$work/home" --shell /usr/sbin/nologin "$user"
# sway's own pid is in its socket's name (the pid of `as_user` is runuser's, which does not pass
# the signal on). Ending sway ends the session: XWayland, the notifier, dunst, the private bus.
stop_session() {
  local socket pid
  for socket in "$work"/runtime/sway-ipc.*.sock; do
    [ -e "$socket" ] || continue
    pid="${socket%.sock}"
    pid="${pid##*.}"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  done
  wait 2>/dev/null || true
}
cleanup() {
  # The mail server first: stop_session waits for every job.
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

# The session's bus starts no services, no keyring: its programs (swaybar's tray, dunst) are
# started by sway.
mkdir -m 0755 "$work/no-services"
sed -e 's|@LISTEN@|unix:tmpdir=/tmp|' -e "s|@SERVICEDIR@|$work/no-services|" \
  "$root/tests/e2e/private-bus.conf" >"$work/session.conf"
chmod 0644 "$work/session.conf"

fail() {
  echo "e2e-wayland: FAILED: $*"
  exit 1
}

as_user() {
  runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman "$@"
}

wait_for() { # what, command…
  local what="$1"
  shift
  for _ in $(seq 1 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  fail "timed out waiting for $what"
}

# The window's tree; every view that has a pid.
tree() { as_user swaymsg -s "$(ls "$work"/runtime/sway-ipc.*.sock)" -t get_tree; }

# One session: sway with the given XWayland setting and extra config lines; the notifier is
# started from sway, so it sees the session's variables as a user's program does. Set for one
# call: events (the state's reminders, a meeting by default), state_options (more state keys),
# time_server (host:port of an SNTP server, none by default),
# notifier_later (the caller starts the notifier itself, with notifier_command).
notifier_command=""
meeting='{"Name": "Meeting <Q&A> room 5", "Time": 0.0, "Date": 0, "WeekdayMask": 254}'
start_session() { # name xwayland(enable|disable) [extra config lines…]
  local name="$1" xwayland="$2" options="${state_options:-}"
  shift 2
  rm -rf "$work/runtime" "$work/home"
  mkdir -p "$work/runtime" "$work/home/.config" "$work/home/.local/share" "$work/home/program"
  # The user was told where the key file is, at an earlier start: no notice covers the views.
  mkdir -p -m 0700 "$work/home/.local/share/QuorvaMail" "$work/home/.local/share/QuorvaMail/keys"
  install -m 0600 /dev/null "$work/home/.local/share/QuorvaMail/keys/master.key.told"
  chmod 0700 "$work/runtime"
  cp "$build/bin/QuorvaMail" "$work/home/program/"
  # A weekly reminder at midnight, shown at once as today's past one.
  cat >"$work/home/state.json" <<EOF
{"Check_PokSegodSob": true,$options "ListSob": [${events-$meeting}]}
EOF
  printf '[General]\nDirectoryUrl=https://127.0.0.1:1/x.txt\nTimeServer=%s\nTimeServerFallback=%s\n' \
    "${time_server:-127.0.0.1:1}" "${time_server:-127.0.0.1:1}" >"$work/home/program/QuorvaMail.ini"
  notifier_command="cd $work/home/program && ./QuorvaMail >$work/home/notifier.log 2>&1"
  {
    echo "xwayland $xwayland"
    echo "output HEADLESS-1 resolution 1280x800"
    printf '%s\n' "$@"
    [ "${notifier_later:-}" ] || echo "exec $notifier_command"
  } >"$work/home/sway.conf"
  chown -R "$user" "$work/home" "$work/runtime"
  # Built by the user: a password is sealed with the key in the user's own data folder.
  as_user "$work/qm-state" build "$work/home/state.json" "$work/home/program/Posl.kvd"
  echo "e2e-wayland: $name"
}

# 1. With XWayland: the window is an X11 client of sway's XWayland; the alert places itself
# outside sway's management (sway would centre it) at the bottom right.
start_session "with XWayland" enable
as_user sway -c "$work/home/sway.conf" >"$work/sway.log" 2>&1 &
wait_for "sway" tree
main_window() {
  tree | python3 -c '
import json, sys
def walk(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c)
views = [n for n in walk(json.load(sys.stdin)) if n.get("pid")]
for v in views:
    print(v["shell"], v["pid"], v["rect"], file=sys.stderr)
x11 = [v for v in views if v["shell"] == "xwayland"]
if len(views) != 1 or not x11:
    sys.exit(1)
print(x11[0]["pid"])'
}
wait_for "the window on XWayland" main_window
pid="$(main_window 2>/dev/null)"
main_window >/dev/null
display="$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^DISPLAY=//p')"
alert_corner() { # the alert's X11 window: override-redirect, its right and bottom edges
  as_user env DISPLAY="$display" xwininfo -root -tree | awk '/\("QuorvaMail"/ {print $1}' |
    while read -r id; do
      info="$(as_user env DISPLAY="$display" xwininfo -id "$id" -all)"
      grep -q 'Map State: IsViewable' <<<"$info" || continue
      grep -q 'Override Redirect State: yes' <<<"$info" || continue
      awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
           /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x+w, y+h}' <<<"$info"
    done | grep .
}
wait_for "the alert" alert_corner
read -r right bottom < <(alert_corner)
echo "e2e-wayland: alert's bottom right corner at $right,$bottom on DISPLAY $display"
sleep 1
as_user env WAYLAND_DISPLAY="$(basename "$(ls "$work"/runtime/wayland-? | head -1)")" \
  grim "$work/runtime/xwayland.png"
cp "$work/runtime/xwayland.png" "$artefacts/01_xwayland_alert.png"
[ "$right" = 1280 ] && [ "$bottom" = 800 ] || fail "the alert ends at $right,$bottom, not 1280,800"
stop_session

# 2. Without XWayland: the reminder goes to the desktop's notifications.
start_session "without XWayland" disable \
  "exec dbus-monitor \"interface='org.freedesktop.Notifications',member='Notify'\" >$work/home/monitor.log" \
  "exec dunst"
as_user dbus-run-session --config-file="$work/session.conf" -- sway -c "$work/home/sway.conf" >"$work/sway.log" 2>&1 &
wait_for "the notification" grep -q 'Meeting' "$work/home/monitor.log"
sleep 1
grep -A14 'member=Notify' "$work/home/monitor.log"
as_user env WAYLAND_DISPLAY="$(basename "$(ls "$work"/runtime/wayland-? | head -1)")" \
  grim "$work/runtime/notification.png"
cp "$work/runtime/notification.png" "$artefacts/02_wayland_notification.png"
grep -q 'string "Meeting &lt;Q&amp;A&gt; room 5"' "$work/home/monitor.log" ||
  fail "the event's name did not reach the notification's body, escaped for dunst's markup"
grep -q 'string "default"' "$work/home/monitor.log" || fail "the notification cannot be clicked"
tree | python3 -c '
import json, sys
def walk(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c)
views = [(n["shell"], n["rect"]) for n in walk(json.load(sys.stdin)) if n.get("pid")]
print("views:", views)
sys.exit(0 if len(views) == 1 and views[0][0] == "xdg_shell" else 1)' ||
  fail "the notifier should show its main window alone, as a Wayland client"
stop_session

# 3. The tray: swaybar hosts a D-Bus tray (StatusNotifierItem) on the session's bus; the bar is
# at the top, where the alert does not cover the icon. The notifier starts in the tray once the
# tray is there (else it shows its window), with an account on the test's mail server and one
# letter in it; the web mail "opens" by writing its address down (a stand-in for xdg-open). The
# clicks are a virtual pointer's, a real input device of sway's. Mail is checked only with the
# network's date: a time server answers with this machine's clock.
python3 "$root/tests/e2e/e2e_support.py" >"$work/clock.port" &
clock_pid=$!
wait_for "the time server" test -s "$work/clock.port"
coproc MAIL { exec "$build/bin/e2e_mail_server" anna@localhost e2e-Secret-7 2>"$work/mail.log"; }
read -r ready imap_port ca_file <&"${MAIL[0]}" || true
[ "${ready:-}" = ready ] || fail "the mail server did not start: $(cat "$work/mail.log")"
printf '%s\r\n' "From: Petro <petro@example.org>" "To: anna@localhost" "Subject: Tray hello" \
  "Date: $(date -R)" "Message-ID: <tray-1@example.org>" "" "Hi." >"$work/letter.eml"
echo "deliver $work/letter.eml" >&"${MAIL[1]}"
read -r delivered _ <&"${MAIL[0]}"
[ "$delivered" = delivered ] || fail "the letter was not delivered"
webmail="https://mail.localhost/inbox"
# The state is this machine's, as the notifier names it for this user: else it would ask for the
# startup password before any check.
computer_id="$(as_user "$work/qm-state" computer-id)"
account="{\"Domain\": \"localhost\", \"UrlVhod\": \"$webmail\", \"Login\": \"anna\",
  \"Parol\": \"e2e-Secret-7\", \"HostIMAP\": \"127.0.0.1\", \"PortIMAP\": $imap_port}"
time_server="127.0.0.1:$(cat "$work/clock.port")" events="" notifier_later=1 \
  state_options=" \"Check_VTray\": true, \"ComputerId\": \"$computer_id\", \"ListEm\": [$account]," \
  start_session "the tray, with XWayland" enable "bar {" "  position top" "  height 30" \
  "  tray_output *" "}" \
  "exec dbus-monitor \"interface='org.kde.StatusNotifierItem',member='Activate'\" >$work/home/activate.log"
mkdir "$work/home/bin"
printf '#!/bin/sh\necho "$1" >>%s\n' "$work/home/opened.txt" >"$work/home/bin/xdg-open"
chmod 0755 "$work/home/bin/xdg-open"
cp "$ca_file" "$work/home/ca.pem"
chown -R "$user" "$work/home"
as_user dbus-run-session --config-file="$work/session.conf" -- sway -c "$work/home/sway.conf" >"$work/sway.log" 2>&1 &
wait_for "sway" tree
socket="$(ls "$work"/runtime/sway-ipc.*.sock)"
sway_pid="${socket%.sock}"
bus="$(tr '\0' '\n' <"/proc/${sway_pid##*.}/environ" | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p')"
on_bus() { as_user env DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --print-reply "$@"; }
wait_for "swaybar's tray" eval "on_bus --dest=org.freedesktop.DBus / \
  org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q 'boolean true'"
as_user swaymsg -s "$socket" exec \
  "export PATH=$work/home/bin:\$PATH SSL_CERT_FILE=$work/home/ca.pem && $notifier_command" >/dev/null
wait_for "the icon in the tray" eval "on_bus --dest=org.kde.StatusNotifierWatcher \
  /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
  string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems | grep -q 'string \"'"
wayland="$(basename "$(ls "$work"/runtime/wayland-? | head -1)")"
shown() { # the notifier's X11 window, visible
  tree | python3 -c '
import json, sys
def walk(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c)
sys.exit(0 if any(n.get("shell") == "xwayland" and n.get("visible")
                  for n in walk(json.load(sys.stdin))) else 1)'
}
activations() { grep -c 'member=Activate' "$work/home/activate.log" 2>/dev/null || true; }
# The icon: what is not the bar's black in the right half of its 30 rows, found in a picture.
icon=""
find_icon() {
  icon="$(as_user env WAYLAND_DISPLAY="$wayland" grim -t ppm - | python3 -c '
import sys
data = sys.stdin.buffer.read()
fields, at = [], 0
while len(fields) < 4:  # P6 width height maxval, then one white space
    while data[at:at + 1].isspace():
        at += 1
    end = at
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
w, h = int(fields[1]), int(fields[2])
pixels = data[at + 1:]
found = [(x, y) for y in range(30) for x in range(w // 2, w)
         if any(pixels[3 * (y * w + x):3 * (y * w + x) + 3])]
if not found:
    sys.exit(1)
xs, ys = [p[0] for p in found], [p[1] for p in found]
print(w, h, (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2, max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)')"
}
wait_for "the icon drawn in the bar" find_icon
read -r width height icon_x icon_y icon_w icon_h <<<"$icon"
echo "e2e-wayland: tray icon ${icon_w}x${icon_h} at $icon_x,$icon_y of ${width}x${height}"
! shown || fail "the window showed at a start in the tray"
click() { # count
  as_user env WAYLAND_DISPLAY="$wayland" python3 "$root/scripts/wayland_pointer.py" \
    "$width" "$height" "$icon_x" "$icon_y" "$1" 100
}
opened() { cat "$work/home/opened.txt" 2>/dev/null || true; }
opened_any() { [ -n "$(opened)" ]; }
# The letter is in once the alert is up: an override-redirect window of the notifier's on X.
notifier_pid() { pgrep -u "$user" -x QuorvaMail; }
wait_for "the notifier" notifier_pid
display="$(tr '\0' '\n' <"/proc/$(notifier_pid)/environ" | sed -n 's/^DISPLAY=//p')"
wait_for "the alert of the letter" alert_corner
sleep 0.5
as_user env WAYLAND_DISPLAY="$wayland" grim "$work/runtime/tray.png"
cp "$work/runtime/tray.png" "$artefacts/03_sway_tray_alert.png"
# One click: the tray sends one activation; past the double-click interval the newest letter's
# web mail opens, once, and the window stays in the tray.
click 1
wait_for "the web mail from a single click" opened_any
sleep 1
! shown || fail "a single click on the tray icon restored the window"
[ "$(activations)" = 1 ] || fail "one click gave $(activations) activations"
[ "$(opened)" = "$webmail" ] || fail "a single click opened: $(opened)"
# Two clicks 100 ms apart: a double click, the window comes back and nothing more opens.
click 2
wait_for "the window restored by a double click" shown
sleep 1
[ "$(opened)" = "$webmail" ] || fail "a double click opened the web mail: $(opened)"
echo "e2e-wayland: a single click opened $(opened) and left the window in the tray, a double" \
  "click restored it ($(activations) activations in all)"
sleep 0.5
as_user env WAYLAND_DISPLAY="$wayland" grim "$work/runtime/restored.png"
cp "$work/runtime/restored.png" "$artefacts/04_sway_tray_restored.png"
echo "e2e-wayland: passed; pictures in $artefacts"
