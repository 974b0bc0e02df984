#!/usr/bin/env bash
# The notifier under a real headless GNOME Shell (Wayland, with XWayland for the notifier's X11
# windows), as a throw-away user with private system and session buses, in three sessions:
#   1. no tray (GNOME as Debian ships it): the window shows, fits below the top bar, minimises
#      and stays on the desktop; a second start brings it back and ends with 0;
#   2. the AppIndicator extension on before the notifier starts: the icon sits in the top bar,
#      a single click opens the extension's menu with the notifier's items and no web mail,
#      "Открыть" restores the window, a double click restores it and opens no web mail;
#   3. the notifier first, the extension turned on afterwards (a log-in race): the notifier's
#      StatusNotifierItem is registered with the extension's watcher and a double click restores
#      the window.
# Clicks and keys are real input events of mutter's (a remote desktop session's virtual devices,
# tests/e2e/gnome_shell.js); where the top bar's actors are comes from the shell itself
# (--unsafe-mode lets org.gnome.Shell.Eval answer). Every step leaves a picture, and every session
# the shell's own log, in the artefacts folder. A failed check is reported and the next session
# still runs; the exit status is 1 if any check failed.
#   scripts/e2e_gnome.sh [artefacts folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
artefacts="${1:-$build/e2e-artefacts/gnome}"

for tool in gnome-shell gjs Xwayland dbus-run-session dbus-daemon gdbus dovecot; do
  if ! PATH="$PATH:/usr/sbin" command -v "$tool" >/dev/null; then
    echo "e2e-gnome: skipped, $tool is not installed (scripts/deps.sh installs it)"
    exit 0
  fi
done
# Debian 12 packs the extension under Ubuntu's name; upstream's name where that is installed.
extension=""
for uuid in appindicatorsupport@rgcjonas.gmail.com ubuntu-appindicators@ubuntu.com; do
  [ -d "/usr/share/gnome-shell/extensions/$uuid" ] && extension="$uuid" && break
done
if [ -z "$extension" ]; then
  echo "e2e-gnome: skipped, gnome-shell-extension-appindicator is not installed (scripts/deps.sh)"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "e2e-gnome: skipped, the throw-away session user needs root to be made"
  exit 0
fi

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel "${QM_JOBS:-2}" --target quorva_mail qm-state e2e_mail_server >/dev/null
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png "$artefacts"/*.log

user="gnqm$$"
work="$(mktemp -d /tmp/gn-qm-gnome.XXXXXX)"
chmod 0755 "$work"
install -m 0755 "$build/bin/qm-state" "$work/qm-state"
install -m 0644 "$root/tests/e2e/gnome_shell.js" "$work/gnome_shell.js"
useradd --no-create-home --home-dir "$work/home" --shell /usr/sbin/nologin "$user"
: >"$work/failures"
chmod 0666 "$work/failures"
session_name=""
step=0
# QM_GNOME_SESSIONS picks sessions by name (no-tray, indicator, late-indicator); all by default.
wanted() { [[ " ${QM_GNOME_SESSIONS:-no-tray indicator late-indicator} " == *" $1 "* ]]; }

# The shell's pid ends the session: XWayland and the notifier go with its display, the session
# bus with dbus-run-session. The system bus and anything left of the user's are ended one by one.
stop_session() {
  local pid name lock
  for pid in $(pgrep -u "$user" -x gnome-shell || true); do
    kill "$pid" 2>/dev/null || true
  done
  for _ in $(seq 1 50); do
    pgrep -u "$user" -x gnome-shell >/dev/null || break
    sleep 0.1
  done
  for pid in $(pgrep -u "$user" || true); do
    kill "$pid" 2>/dev/null || true
  done
  for _ in $(seq 1 50); do
    pgrep -u "$user" >/dev/null || break
    sleep 0.1
  done
  # Mutter leaves its X displays' locks behind when it is ended.
  for lock in /tmp/.X*-lock; do
    [ "$(stat -c %U "$lock" 2>/dev/null)" = "$user" ] || continue
    name="${lock#/tmp/.X}"
    rm -f "$lock" "/tmp/.X11-unix/X${name%-lock}"
  done
  # The session ran in a subshell: its name was left in a file.
  name="$(cat "$work/session" 2>/dev/null || true)"
  if [ -n "$name" ]; then
    cp "$work/shell.log" "$artefacts/$name-shell.log" 2>/dev/null || true
    cp "$work/home/notifier.log" "$artefacts/$name-notifier.log" 2>/dev/null || true
  fi
  rm -f "$work/session"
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

# The session's bus starts only what a GNOME session needs of it here: dconf, for the shell's
# settings (the enabled extensions), and the shell's notification service. The system bus is
# empty: the shell gets on without logind, accounts and the rest.
mkdir -m 0755 "$work/services"
cp /usr/share/dbus-1/services/ca.desrt.dconf.service \
  /usr/share/dbus-1/services/org.gnome.Shell.Notifications.service "$work/services/"
sed -e 's|@LISTEN@|unix:tmpdir=/tmp|' -e "s|@SERVICEDIR@|$work/services|" \
  "$root/tests/e2e/private-bus.conf" >"$work/session.conf"
sed -e 's|<type>session</type>|<type>system</type>|' \
  -e "s|@LISTEN@|unix:path=$work/runtime/system_bus_socket|" -e "s|@SERVICEDIR@|$work/services|" \
  "$root/tests/e2e/private-bus.conf" >"$work/system.conf"
chmod 0644 "$work/session.conf" "$work/system.conf"
cat >"$work/session.sh" <<EOF
#!/bin/sh
dbus-daemon --config-file=$work/system.conf --nofork &
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/runtime/system_bus_socket
for _ in \$(seq 1 50); do [ -S $work/runtime/system_bus_socket ] && break; sleep 0.1; done
exec dbus-run-session --config-file=$work/session.conf -- \\
  gnome-shell --headless --wayland --virtual-monitor 1366x768 --unsafe-mode
EOF
chmod 0755 "$work/session.sh"

as_user() {
  runuser -u "$user" -- env -i PATH="$work/home/bin:/usr/bin:/bin" HOME="$work/home" \
    LANG=C.UTF-8 XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland \
    XDG_SESSION_DESKTOP=gnome ${bus:+DBUS_SESSION_BUS_ADDRESS="$bus"} \
    ${display:+DISPLAY="$display"} ${display:+XAUTHORITY="$xauthority"} \
    ${display:+WAYLAND_DISPLAY=wayland-0} "$@"
}
shell() { as_user gjs "$work/gnome_shell.js" "$@"; }

shot() { # name
  step=$((step + 1))
  local file
  file="$(printf '%s/%s_%02d_%s.png' "$artefacts" "$session_name" "$step" "$1")"
  if shell shot "$work/runtime/shot.png" 2>/dev/null; then
    cp "$work/runtime/shot.png" "$file"
  else
    echo "e2e-gnome: no picture for $1"
  fi
}

# A failed check: said, pictured, written down for the end, and the session goes on.
check_failed() {
  echo "e2e-gnome: FAILED [$session_name]: $*"
  echo "[$session_name] $*" >>"$work/failures"
  shot "failed"
  # QM_GNOME_HOLD=1 keeps the session as it is at the first failure, for a look from outside.
  if [ -n "${QM_GNOME_HOLD:-}" ]; then
    QM_GNOME_HOLD=""
    echo "e2e-gnome: held for 10 minutes: runuser -u $user -- env XDG_RUNTIME_DIR=$work/runtime" \
      "DBUS_SESSION_BUS_ADDRESS=$bus gjs $work/gnome_shell.js eval ..."
    sleep 600
  fi
}
# A failure the session cannot go on from: the rest of this session is left out.
fail() {
  check_failed "$@"
  exit 1
}

# Asks every 0.2 s until the command succeeds; a question to the shell takes a while itself, so
# the time-out is by the clock.
wait_for() { # what seconds command…
  local deadline=$((SECONDS + $2))
  shift 2
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
must() { # what seconds command…
  wait_for "$@" || fail "timed out after $2 s waiting for $1"
}
should() { # what seconds command…
  wait_for "$@" || check_failed "timed out after $2 s waiting for $1"
}

# --- what the shell says ----------------------------------------------------------------------
# The notifier's windows as mutter manages them (a window hidden to the tray is not managed),
# found by the first copy's pid.
notifier_windows() {
  shell eval "global.get_window_actors().map(a => a.meta_window)
    .filter(w => w.get_pid() === ${notifier_pid:-0})
    .map(w => {
      const r = w.get_frame_rect();
      return {title: w.get_title(), wmClass: w.get_wm_class(), type: w.get_window_type(),
              minimized: w.minimized, override: w.is_override_redirect(),
              skipTaskbar: w.is_skip_taskbar(), focused: w.has_focus(),
              rect: {x: r.x, y: r.y, width: r.width, height: r.height}};
    })"
}
# The main window: the notifier's normal window (type 0); its state: absent|minimized|shown.
main_window() {
  notifier_windows | python3 -c '
import json, sys
found = [w for w in json.load(sys.stdin) if w["type"] == 0 and not w["override"]]
if not found:
    print("absent")
else:
    w = found[0]
    r = w["rect"]
    print("minimized" if w["minimized"] else "shown", r["x"], r["y"], r["width"], r["height"],
          "skip-taskbar" if w["skipTaskbar"] else "on-taskbar", "focused" if w["focused"] else "-")'
}
window_is() { [ "$(main_window | cut -d' ' -f1)" = "$1" ]; }

# The extension's icons in the top bar: key, position, size, whether its menu is open, and the
# menu's items with where they are.
indicators() {
  shell eval "Object.entries(Main.panel.statusArea)
    .filter(([key, item]) => key.startsWith('appindicator-') && item && item.visible)
    .map(([key, item]) => {
      const [x, y] = item.get_transformed_position();
      const [w, h] = item.get_transformed_size();
      const menu = item.menu;
      const items = menu && menu._getMenuItems ? menu._getMenuItems() : [];
      return {key, x, y, w, h, open: !!(menu && menu.isOpen),
              items: items.map(i => {
                const [ix, iy] = i.get_transformed_position();
                const [iw, ih] = i.get_transformed_size();
                return {text: i.label ? i.label.text : '', x: ix, y: iy, w: iw, h: ih};
              })};
    })"
}
# Where to click, as the shell works it out at the time of the click: the one icon's centre,
# an item's centre in the open menu (null while there is none).
icon_target="(() => {
  const icons = Object.entries(Main.panel.statusArea)
    .filter(([key, item]) => key.startsWith('appindicator-') && item && item.visible && item.width > 0);
  if (icons.length !== 1)
    return null;
  const [x, y] = icons[0][1].get_transformed_position();
  const [w, h] = icons[0][1].get_transformed_size();
  return [Math.round(x + w / 2), Math.round(y + h / 2)];
})()"
menu_item_target() { # text
  echo "(() => {
    const open = Object.entries(Main.panel.statusArea)
      .filter(([key, item]) => key.startsWith('appindicator-') && item && item.menu && item.menu.isOpen);
    for (const [, icon] of open) {
      for (const item of icon.menu._getMenuItems()) {
        if (!item.label || item.label.text.replace(/_/g, '') !== '$1' || !item.visible)
          continue;
        const [x, y] = item.get_transformed_position();
        const [w, h] = item.get_transformed_size();
        return [Math.round(x + w / 2), Math.round(y + h / 2)];
      }
    }
    return null;
  })()"
}
target_found() { [ "$(shell eval "$1")" != null ]; }
menu_open() { indicators | python3 -c 'import json, sys; sys.exit(not any(i["open"] for i in json.load(sys.stdin)))'; }
menu_texts() { indicators | python3 -c '
import json, sys
print(", ".join(i["text"] for icon in json.load(sys.stdin) for i in icon["items"]))'; }

# The watcher's items whose bus name is the notifier's process.
registered_items() {
  as_user gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
    -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
    RegisteredStatusNotifierItems 2>/dev/null | grep -o "'[^']*'" | tr -d "'"
}
notifier_item() {
  local item name pid
  for item in $(registered_items); do
    # KDE's watcher says "name/path", the extension's "name@path".
    name="${item%%[@/]*}"
    pid="$(as_user gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
      grep -o '[0-9]\+' | tail -1)"
    [ "$pid" = "$notifier_pid" ] && echo "$item" && return 0
  done
  return 1
}
name_has_owner() {
  as_user gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

opened() { cat "$work/home/opened.txt" 2>/dev/null || true; }
click() { # what target [count]
  local at
  at="$(shell click "${@:2}" 2>&1)" || {
    check_failed "no click on $1: ${at%%(*}"
    return 0
  }
  echo "e2e-gnome: ${3:-1} click(s) on $1 at $at"
}
# Super+H, GNOME's key for minimising the focused window.
minimise_keys() { shell keys 65515 104; }

# --- the mail server and the clock, shared by the sessions --------------------------------------
python3 "$root/tests/e2e/e2e_support.py" >"$work/clock.port" &
clock_pid=$!
wait_for "the time server" 10 test -s "$work/clock.port" || {
  echo "e2e-gnome: FAILED: the time server did not start"
  exit 1
}
coproc MAIL { exec "$build/bin/e2e_mail_server" anna@localhost e2e-Secret-7 2>"$work/mail.log"; }
read -r ready imap_port ca_file <&"${MAIL[0]}" || true
if [ "${ready:-}" != ready ]; then
  echo "e2e-gnome: FAILED: the mail server did not start: $(cat "$work/mail.log")"
  exit 1
fi
printf '%s\r\n' "From: Petro <petro@example.org>" "To: anna@localhost" "Subject: GNOME hello" \
  "Date: $(date -R)" "Message-ID: <gnome-1@example.org>" "" "Hi." >"$work/letter.eml"
echo "deliver $work/letter.eml" >&"${MAIL[1]}"
read -r delivered _ <&"${MAIL[0]}"
[ "$delivered" = delivered ] || {
  echo "e2e-gnome: FAILED: the letter was not delivered"
  exit 1
}
webmail="https://mail.localhost/inbox"

# One session: a fresh home with the notifier, its state (starts in the tray, one account with the
# letter), a stand-in xdg-open that writes its address down; the shell up with its top bar.
bus=""
display=""
xauthority=""
notifier_pid=""
start_session() { # name
  session_name="$1"
  echo "$session_name" >"$work/session"
  bus=""
  display=""
  rm -rf "${work:?}/runtime" "${work:?}/home"
  mkdir -p "$work/runtime" "$work/home/.config" "$work/home/.local/share" "$work/home/program" \
    "$work/home/bin" "$work/home/probe"
  chmod 0700 "$work/runtime"
  # The user was told where the key file is, at an earlier start: no notice covers the views.
  mkdir -p -m 0700 "$work/home/.local/share/QuorvaMail" "$work/home/.local/share/QuorvaMail/keys"
  install -m 0600 /dev/null "$work/home/.local/share/QuorvaMail/keys/master.key.told"
  cp "$build/bin/QuorvaMail" "$work/home/program/"
  printf '#!/bin/sh\necho "$1" >>%s\n' "$work/home/opened.txt" >"$work/home/bin/xdg-open"
  chmod 0755 "$work/home/bin/xdg-open"
  cp "$ca_file" "$work/home/ca.pem"
  printf '[General]\nDirectoryUrl=https://127.0.0.1:1/x.txt\nTimeServer=%s\nTimeServerFallback=%s\n' \
    "127.0.0.1:$(cat "$work/clock.port")" "127.0.0.1:$(cat "$work/clock.port")" \
    >"$work/home/program/QuorvaMail.ini"
  chown -R "$user" "$work/home" "$work/runtime"
  # The state is this machine's, as the notifier names it for this user: else it would ask for
  # the startup password before any check.
  local computer_id
  computer_id="$(as_user "$work/qm-state" computer-id)"
  cat >"$work/home/state.json" <<EOF
{"Check_VTray": true, "ComputerId": "$computer_id", "ListEm": [{"Domain": "localhost",
  "UrlVhod": "$webmail", "Login": "anna", "Parol": "e2e-Secret-7", "HostIMAP": "127.0.0.1",
  "PortIMAP": $imap_port}]}
EOF
  as_user "$work/qm-state" build "$work/home/state.json" "$work/home/program/Posl.kvd"
  echo "e2e-gnome: $session_name"
  as_user "$work/session.sh" >"$work/shell.log" 2>&1 &
  wait_for "the shell" 30 pgrep -u "$user" -x gnome-shell ||
    fail "gnome-shell did not start: $(tail -5 "$work/shell.log")"
  local shell_pid
  shell_pid="$(pgrep -u "$user" -x gnome-shell)"
  bus="$(tr '\0' '\n' <"/proc/$shell_pid/environ" | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p')"
  must "the shell's started signal (org.gnome.Shell on the bus, the top bar up)" 60 \
    eval "[ \"\$(shell eval 'Main.layoutManager.panelBox.height')\" -gt 0 ]"
  # XWayland starts with the shell; its display is in the shell's log.
  must "XWayland's display in the shell's log" 20 grep -q 'Using public X11 display' "$work/shell.log"
  display="$(sed -n 's/.*Using public X11 display \(:[0-9]*\),.*/\1/p' "$work/shell.log" | head -1)"
  xauthority="$(ls "$work"/runtime/.mutter-Xwaylandauth.*)"
  # The shell may open in the overview at log-in: the desktop is what the checks are about.
  shell eval 'Main.overview.hide()' >/dev/null || true
  must "the overview to close" 10 eval "[ \"\$(shell eval 'Main.overview.visible')\" = false ]"
}
start_notifier() {
  as_user sh -c "cd $work/home/program && SSL_CERT_FILE=$work/home/ca.pem \
    QM_AUTOMATION_DIR=$work/home/probe exec ./QuorvaMail >>$work/home/notifier.log 2>&1" &
  must "the notifier's process" 10 pgrep -u "$user" -x QuorvaMail
  notifier_pid="$(pgrep -u "$user" -x QuorvaMail | head -1)"
}
enable_extension() {
  as_user gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell \
    -m org.gnome.Shell.Extensions.EnableExtension "$extension" >/dev/null ||
    fail "the shell did not enable $extension"
  must "the extension's StatusNotifierWatcher on the session bus" 20 \
    name_has_owner org.kde.StatusNotifierWatcher
}

# 1. GNOME as Debian ships it: no tray. A start in the tray shows the window instead.
wanted no-tray && (
  start_session 1-no-tray
  start_notifier
  must "the window shown without a tray" 30 window_is shown
  shot window
  read -r _ x y w h taskbar _ <<<"$(main_window)"
  echo "e2e-gnome: the window at $x,$y ${w}x$h, $taskbar"
  top_bar="$(shell eval 'Main.layoutManager.panelBox.height')"
  [ "$x" -ge 0 ] && [ "$y" -ge "$top_bar" ] && [ $((x + w)) -le 1366 ] && [ $((y + h)) -le 768 ] ||
    check_failed "the window ($x,$y ${w}x$h) is not inside 1366x768 below the ${top_bar}-pixel top bar"
  # Focused by a click on its title bar, minimised by GNOME's key.
  click "the title bar" "$((x + w / 2)),$((y + 12))"
  should "the window focused by a click on its title" 5 eval "main_window | grep -q focused"
  minimise_keys
  should "the window minimised by Super+H" 10 window_is minimized
  sleep 1
  shot minimised
  window_is minimized ||
    check_failed "a minimised window without a tray should stay minimised, not $(main_window)"
  [ "$(main_window | cut -d' ' -f6)" = on-taskbar ] ||
    check_failed "the minimised window is not reachable: it is left off the task list"
  # A second start hands over to the first copy and ends with 0.
  second=0
  as_user sh -c "cd $work/home/program && exec ./QuorvaMail >>$work/home/notifier.log 2>&1" ||
    second=$?
  [ "$second" = 0 ] || check_failed "the second start ended with $second, not 0"
  should "the window brought back by the second start" 10 window_is shown
  shot second_start
  [ "$(pgrep -u "$user" -x QuorvaMail | wc -l)" = 1 ] ||
    check_failed "more than one notifier runs after a second start"
  [ -z "$(opened)" ] || check_failed "web mail opened without a click: $(opened)"
) || true
stop_session

# 2. The AppIndicator extension on before the notifier: the notifier starts in the tray.
wanted indicator && (
  start_session 2-indicator
  enable_extension
  start_notifier
  must "the notifier's icon in the top bar" 30 target_found "$icon_target"
  echo "e2e-gnome: the icon at $(shell eval "$icon_target")"
  should "the notifier's item in the watcher's RegisteredStatusNotifierItems" 10 notifier_item
  echo "e2e-gnome: the watcher lists: $(registered_items | tr '\n' ' ')"
  # The letter is in once the alert is up: an override-redirect window of the notifier's.
  should "the alert of the letter" 30 eval "notifier_windows | grep -q '\"override\":true'"
  sleep 1
  shot icon
  ! window_is shown || check_failed "the window showed at a start in the tray"
  # A single click: the extension opens its menu with the notifier's items; no web mail.
  click "the icon" "$icon_target" 1
  must "the extension's menu opened by a single click" 10 menu_open
  must "the menu's items" 10 target_found "$(menu_item_target "Открыть")"
  echo "e2e-gnome: the menu holds: $(menu_texts)"
  sleep 1.5
  shot menu
  [ -z "$(opened)" ] || check_failed "a single click opened web mail: $(opened)"
  window_is absent || check_failed "a single click showed the window: $(main_window)"
  click "the menu's Открыть" "$(menu_item_target "Открыть")" 1
  must "the window restored by the menu's Открыть" 10 window_is shown
  shot restored_by_menu
  # Back to the tray by minimising (the window takes focus by a click on its title first).
  read -r _ x y w _ <<<"$(main_window)"
  click "the title bar" "$((x + w / 2)),$((y + 12))"
  minimise_keys
  must "the window hidden to the tray by Super+H" 10 window_is absent
  shot back_in_tray
  # A double click: the window comes back and no web mail opens.
  click "the icon" "$icon_target" 2
  should "the window restored by a double click on the icon" 10 window_is shown
  sleep 1.5
  shot double_click
  [ -z "$(opened)" ] || check_failed "a double click on the icon opened web mail: $(opened)"
) || true
stop_session

# 3. The notifier first, the extension turned on afterwards (the log-in race): minimised, the
# window goes to the watcher that came later, with a StatusNotifierItem of its own.
wanted late-indicator && (
  start_session 3-late-indicator
  start_notifier
  must "the window shown while there is no tray" 30 window_is shown
  shot before_extension
  enable_extension
  # Minimised once the tray is there, the window goes into it: as the extension's own item, not
  # as an XEmbed icon (which that extension shows but never clicks).
  read -r _ x y w _ <<<"$(main_window)"
  click "the title bar" "$((x + w / 2)),$((y + 12))"
  minimise_keys
  must "the window hidden to the tray by Super+H" 10 window_is absent
  should "the notifier's item in the watcher's RegisteredStatusNotifierItems" 20 notifier_item
  echo "e2e-gnome: the watcher lists: $(registered_items | tr '\n' ' ')"
  must "the notifier's icon in the top bar" 20 target_found "$icon_target"
  shot icon
  click "the icon" "$icon_target" 2
  should "the window restored by a double click on the icon" 10 window_is shown
  sleep 1.5
  shot double_click
  [ -z "$(opened)" ] || check_failed "a double click on the icon opened web mail: $(opened)"
) || true
stop_session

if [ -s "$work/failures" ]; then
  echo "e2e-gnome: $(wc -l <"$work/failures") check(s) failed; pictures and logs in $artefacts:"
  sed 's/^/  /' "$work/failures"
  exit 1
fi
echo "e2e-gnome: passed; pictures and logs in $artefacts"
