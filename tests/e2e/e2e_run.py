#!/usr/bin/env python3
"""The end-to-end run: the suite as a user meets it, under Xvfb with a tray host and a real
Dovecot, in a fresh temporary home. Every action is a real X input event (xdotool); where widgets
are and what they show comes from the programs' own read-only report (QM_AUTOMATION_DIR).
Screenshots of each step go to the artefacts folder.
    e2e_run.py BUILD_BIN_DIR ARTEFACTS_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import e2e_support

BIN, ART = sys.argv[1], sys.argv[2]
USER, DOMAIN, PASSWORD = "anna", "localhost", "e2e-Secret-7"
PUSH_USERS = ("boris", "vera")  # two more accounts on the same server, for the push step
procs = []
step_no = [0]


def log(text):
    print(f"[e2e {time.strftime('%H:%M:%S')}] {text}", flush=True)


def fail(text):
    log("FAILED: " + text)
    shot("failure")
    raise SystemExit(1)


def run(*args, **kw):
    return subprocess.run(list(args), check=True, env=ENV, **kw)


def shot(name):
    step_no[0] += 1
    path = os.path.join(ART, f"{step_no[0]:02d}_{name}.png")
    log(f"screenshot {os.path.basename(path)}")
    subprocess.run(["import", "-window", "root", path], env=ENV, check=False)


def wait_for(what, predicate, timeout=20.0):
    return e2e_support.wait_for(what, predicate, log, fail, timeout)


# --- the programs' report -------------------------------------------------------------------
def report(app):
    return e2e_support.read_report(os.path.join(PROBE, app + ".json"))


def windows(app):
    r = report(app)
    return r["windows"] if r else []


def widget(app, name, window=None):
    return e2e_support.widget_in(report(app), name, window)


def window(app, name):
    return e2e_support.window_in(report(app), name)


def button_with_text(app, text):
    for w in windows(app):
        for child in w["widgets"]:
            if child.get("text", "").replace("&", "") == text and "Button" in child["class"]:
                return child
    return None


# --- input ----------------------------------------------------------------------------------
def click_at(x, y, button=1):
    # xdotool's --sync waits for the pointer to move, for seconds when it is there already.
    where = run("xdotool", "getmouselocation", "--shell", capture_output=True, text=True).stdout
    if f"X={x}\nY={y}\n" not in where:
        run("xdotool", "mousemove", "--sync", str(x), str(y))
    time.sleep(0.1)
    run("xdotool", "click", str(button))
    time.sleep(0.3)


def click(w, button=1):
    if w.get("class") in ("QCheckBox", "QRadioButton"):
        # Only the box and its text answer a click, not the empty rest of the row.
        click_at(w["x"] + 8, w["y"] + w["h"] // 2, button)
    else:
        click_at(w["x"] + w["w"] // 2, w["y"] + w["h"] // 2, button)


def click_named(app, name, window_name=None):
    w = wait_for(f"{name} in {app}", lambda: widget(app, name, window_name))
    wait_for(f"{name} enabled", lambda: (widget(app, name, window_name) or {}).get("enabled"))
    click(w)


def type_text(text):
    run("xdotool", "type", "--delay", "40", text)
    time.sleep(0.3)


def key(*keys):
    run("xdotool", "key", *keys)
    time.sleep(0.3)


def fill(app, name, text):
    click_named(app, name)
    key("ctrl+a")
    type_text(text)
    wait_for(f"{name} = {text}", lambda: (widget(app, name) or {}).get("text") in (text, "*" * len(text)))


# --- the loopback time server ---------------------------------------------------------------
def start(args, **kw):
    p = subprocess.Popen(args, env=kw.pop("env", ENV), **kw)
    procs.append(p)
    return p


# --- the fresh home and the display ---------------------------------------------------------
ROOT = tempfile.mkdtemp(prefix="qm-e2e-")
HOME = os.path.join(ROOT, "home")
PROBE = os.path.join(ROOT, "probe")
for d in (HOME, PROBE, os.path.join(HOME, ".config"), os.path.join(HOME, ".local/share"),
          os.path.join(HOME, ".cache"), os.path.join(ROOT, "runtime")):
    os.makedirs(d, exist_ok=True)
os.chmod(os.path.join(ROOT, "runtime"), 0o700)
os.makedirs(ART, exist_ok=True)
for old in os.listdir(ART):
    if old.endswith(".png"):
        os.remove(os.path.join(ART, old))

ENV = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM")}
ENV.update(HOME=HOME, XDG_CONFIG_HOME=os.path.join(HOME, ".config"),
           XDG_DATA_HOME=os.path.join(HOME, ".local/share"),
           XDG_CACHE_HOME=os.path.join(HOME, ".cache"),
           XDG_RUNTIME_DIR=os.path.join(ROOT, "runtime"), QM_AUTOMATION_DIR=PROBE,
           BROWSER="true", LANG="C.UTF-8", TZ="UTC")
display = None
for n in range(91, 120):
    if not os.path.exists(f"/tmp/.X{n}-lock"):
        display = f":{n}"
        break
ENV["DISPLAY"] = display


# One panel at the bottom right holding only the notification area, as wide as its icons: its
# middle is the middle of the one icon in it.
PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=4;x=0;y=0"/>
      <property name="length" type="uint" value="1"/>
      <property name="length-adjust" type="bool" value="true"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
"""


def x_geometry(wid):
    info = run("xwininfo", "-id", wid, capture_output=True, text=True).stdout
    value = {}
    for line in info.splitlines():
        line = line.strip()
        for key, name in (("Absolute upper-left X:", "x"), ("Absolute upper-left Y:", "y"),
                          ("Width:", "w"), ("Height:", "h"), ("Map State:", "state")):
            if line.startswith(key):
                value[name] = line[len(key):].strip()
    return value


def viewable_windows(*search):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", *search], env=ENV,
                           capture_output=True, text=True).stdout.split()
    return [dict(x_geometry(w), id=w) for w in found]


def xfce_tray(install_dir, server_says, letters):
    N = "Quorva Mail"
    xml_dir = os.path.join(HOME, ".config/xfce4/xfconf/xfce-perchannel-xml")
    os.makedirs(xml_dir, exist_ok=True)
    with open(os.path.join(xml_dir, "xfce4-panel.xml"), "w") as f:
        f.write(PANEL_XML)
    # The web mail "opens" by writing its address down: a stand-in for xdg-open, first on PATH.
    stand_in = os.path.join(ROOT, "bin")
    os.makedirs(stand_in, exist_ok=True)
    opened = os.path.join(ROOT, "opened.txt")
    with open(os.path.join(stand_in, "xdg-open"), "w") as f:
        f.write(f'#!/bin/sh\necho "$1" >> "{opened}"\n')
    os.chmod(os.path.join(stand_in, "xdg-open"), 0o755)
    ENV["PATH"] = stand_in + os.pathsep + ENV.get("PATH", "")

    def opened_lines():
        return open(opened).read().split() if os.path.exists(opened) else []

    # The bus starts only the panel's settings service, no keyring.
    bus_data = os.path.join(ROOT, "bus-data")
    os.makedirs(os.path.join(bus_data, "services"), exist_ok=True)
    shutil.copy("/usr/share/dbus-1/services/org.xfce.Xfconf.service",
                os.path.join(bus_data, "services"))
    bus_config = os.path.join(bus_data, "session.conf")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "private-bus.conf")) as f:
        template = f.read()
    with open(bus_config, "w") as f:
        f.write(template.replace("@LISTEN@", "unix:dir=" + ENV["XDG_RUNTIME_DIR"])
                .replace("@SERVICEDIR@", os.path.join(bus_data, "services")))
    bus = start(["dbus-daemon", "--config-file=" + bus_config, "--nofork", "--nopidfile",
                 "--print-address=1"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ENV["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    start(["xfwm4", "--compositor=off"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The panel's own words go to the artefacts. Once in a CI run it never showed: it is given a
    # second start if the first one ends or shows nothing, and the log says which happened.
    panel_log = open(os.path.join(ART, "xfce4-panel.log"), "w")
    panel_process = start(["xfce4-panel", "--disable-wm-check"], stdout=panel_log,
                          stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not viewable_windows("--class", "xfce4-panel"):
        time.sleep(0.2)
    if not viewable_windows("--class", "xfce4-panel"):
        log(f"the Xfce panel did not show in 30 s (exit status {panel_process.poll()}); "
            "starting it again")
        if panel_process.poll() is None:
            panel_process.terminate()
            panel_process.wait(timeout=10)
        start(["xfce4-panel", "--disable-wm-check"], stdout=panel_log, stderr=subprocess.STDOUT)
    panel = wait_for("the Xfce panel", lambda: viewable_windows("--class", "xfce4-panel"),
                     timeout=40)[0]
    log(f"panel {panel}")

    # Started in the tray; its first check finds the two unseen letters and opens the alert.
    start([os.path.join(install_dir, N)], cwd=install_dir,
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The first start on a session bus: no keyring answers there, so the key file keeps the
    # master key, and the user is told once where it is.
    notice = wait_for("the key file notice", lambda: window(N, "showNotice"), timeout=40)
    said = " ".join(w.get("text", "") for w in notice["widgets"])
    key_file = os.path.join(HOME, ".local/share/QuorvaMail/keys/master.key")
    if key_file not in said:
        fail("the notice does not name the key file: " + said)
    log("key notice: " + said.replace("\n", " ")[:160])
    shot("xfce_key_notice")
    # The window manager may still be placing the box: its button is looked up afresh each try.
    for _ in range(3):
        time.sleep(0.5)
        box = window(N, "showNotice")
        if not box:
            break
        click([w for w in box["widgets"] if w["class"] == "QPushButton"][0])
        end = time.monotonic() + 3
        while window(N, "showNotice") and time.monotonic() < end:
            time.sleep(0.2)
    if window(N, "showNotice"):
        fail("the key notice does not close")
    wait_for("the alert", lambda: window(N, "alertWindow"), timeout=40)
    wait_for("the tray icon in the panel", lambda: int(viewable_windows("--class", "xfce4-panel")[0]["w"]) >= 24)
    panel = viewable_windows("--class", "xfce4-panel")[0]
    icon_x = int(panel["x"]) + int(panel["w"]) // 2
    icon_y = int(panel["y"]) + int(panel["h"]) // 2
    time.sleep(1)
    shot("xfce_tray_alert")
    if window(N, "mainWindow"):
        fail("the window showed at a start in the tray")

    # A single click opens the newest letter's web mail, once, and leaves the window in the tray.
    click_at(icon_x, icon_y)
    wait_for("the web mail from a single click", opened_lines, timeout=10)
    time.sleep(1.5)  # well past any double-click interval
    if len(opened_lines()) != 1 or DOMAIN not in opened_lines()[0]:
        fail("a single click opened: " + " ".join(opened_lines()))
    if window(N, "mainWindow"):
        fail("a single click restored the window")
    log(f"single click opened {opened_lines()[0]}")

    # A double click brings the window back and opens nothing.
    run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
    wait_for("the window from a double click", lambda: window(N, "mainWindow"), timeout=15)
    time.sleep(1.5)
    if len(opened_lines()) != 1:
        fail("a double click opened the web mail: " + " ".join(opened_lines()))
    shot("xfce_restored")

    # Minimised by the window manager with the alert open: the alert stays, and the check that
    # minimising starts puts a third letter in it.
    path = os.path.join(ROOT, "letter2.eml")
    with open(path, "w") as f:
        # Sent now: later than every letter the notifier has seen.
        f.write(letters[0].replace("Plain hello", "Third hello").replace("e2e-1@", "e2e-3@")
                .replace("Tue, 15 Dec 2026 10:00:00 +0000", __import__("email.utils").utils.formatdate()))
    if server_says(f"deliver {path}")[0] != "delivered":
        fail("the third letter was not delivered")
    pid = str(report(N)["pid"])
    main_window = [w for w in viewable_windows("--pid", pid) if w["w"] == str(window(N, "mainWindow")["w"])]
    if not main_window:
        fail("the main window is not on the X screen")
    run("xdotool", "windowminimize", main_window[0]["id"])
    wait_for("the window in the tray", lambda: not window(N, "mainWindow"), timeout=15)

    pages = (widget(N, "AlertCounter", "alertWindow") or {}).get("text", "").split()[-1:]

    def alert_shows_third():
        message = (widget(N, "AlertMessage", "alertWindow") or {}).get("text", "")
        counter = (widget(N, "AlertCounter", "alertWindow") or {}).get("text", "").split()
        return "Third hello" in message and counter[-1:] != pages
    wait_for("the third letter in the alert", alert_shows_third, timeout=40)
    alert = window(N, "alertWindow")
    on_screen = [w for w in viewable_windows("--pid", pid)
                 if (w["x"], w["y"], w["w"], w["h"]) == tuple(str(alert[k]) for k in "xywh")]
    if not on_screen:
        fail("the alert is not on the screen after minimising")
    time.sleep(0.5)
    shot("xfce_minimised_alert")

    # The panel restarts (an update, a crash): the icon comes back to it as a D-Bus item, and a
    # double click on it still brings the window back.
    for p in procs:
        if p.args[0] == "xfce4-panel" and p.poll() is None:
            p.terminate()
            p.wait(timeout=10)
    wait_for("the panel to go", lambda: not viewable_windows("--class", "xfce4-panel"), timeout=15)
    start(["xfce4-panel", "--disable-wm-check"], stdout=panel_log, stderr=subprocess.STDOUT)

    def icon_back():
        panels = viewable_windows("--class", "xfce4-panel")
        trays = (report(N) or {}).get("trays") or []
        return (panels and int(panels[0]["w"]) >= 24 and trays and trays[0]["visible"]
                and trays[0]["kind"] == "dbus" and panels[0])
    panel = wait_for("the icon back in the restarted panel", icon_back, timeout=60)
    if window(N, "mainWindow"):
        fail("the window left the tray while the panel restarted")
    time.sleep(1)
    shot("xfce_panel_restarted")
    run("xdotool", "mousemove", str(int(panel["x"]) + int(panel["w"]) // 2),
        str(int(panel["y"]) + int(panel["h"]) // 2))
    run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
    wait_for("the window from a double click after the restart", lambda: window(N, "mainWindow"),
             timeout=15)
    log("the icon came back to the restarted panel; a double click restored the window")


def push_with_three_accounts(install_dir, server_says):
    N = "Quorva Mail"
    # The steps after this one find the state as it was: one account, the interval as set.
    state_file = os.path.join(install_dir, "Posl.kvd")
    shutil.copy2(state_file, state_file + ".before-push")

    def window_from_tray():
        # The alert sits over the tray's corner: closed first, as a user would, and again when
        # a message that came meanwhile (a reminder of today, the rest of a check) opened it.
        for _ in range(5):
            if not window(N, "alertWindow"):
                break
            click_named(N, "AlertClose", "alertWindow")
            end = time.monotonic() + 3
            while window(N, "alertWindow") and time.monotonic() < end:
                time.sleep(0.2)
        if window(N, "alertWindow"):
            fail("the alert does not close")
        tray = [t for t in report(N)["trays"] if t["visible"] and t["w"] > 0][0]
        run("xdotool", "mousemove", "--sync", str(tray["x"] + tray["w"] // 2),
            str(tray["y"] + tray["h"] // 2))
        run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
        wait_for("the window from the tray", lambda: window(N, "mainWindow"), timeout=15)

    # Two more accounts on the same server and an hour between timed checks, written into the
    # state as qm-state writes a state (the passwords it shows only as "protected" given again).
    state = json.loads(run(os.path.join(BIN, "qm-state"), "dump", state_file,
                           capture_output=True, text=True).stdout)
    for account in state["ListEm"]:
        account["Parol"] = PASSWORD
    state["ListEm"] += [dict(state["ListEm"][0], Login=user) for user in PUSH_USERS]
    state["Spin_ProvEmSek"] = 3600
    with open(os.path.join(ROOT, "push-state.json"), "w") as f:
        json.dump(state, f)
    run(os.path.join(BIN, "qm-state"), "build", os.path.join(ROOT, "push-state.json"), state_file)
    notifier = start([os.path.join(install_dir, N)], cwd=install_dir,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for("the tray icon", lambda: [t for t in (report(N) or {}).get("trays", [])
                                       if t["visible"] and t["w"] > 0], timeout=30)
    # The first check (every account) found the first account's letters; the push connections
    # log in and idle meanwhile.
    wait_for("the first check's alert", lambda: "Plain hello" in json.dumps(report(N) or {}, ensure_ascii=False)
             or "квартал" in json.dumps(report(N) or {}, ensure_ascii=False), timeout=40)
    time.sleep(3)
    shot("push_accounts")

    def deliver(user, subject):
        path = os.path.join(ROOT, f"push-{user}-{int(time.time() * 1000)}.eml")
        with open(path, "w") as f:
            f.write(f"From: Petro <petro@example.org>\r\nTo: {user}@{DOMAIN}\r\nSubject: {subject}\r\n"
                    f"Date: {__import__('email.utils').utils.formatdate()}\r\n"
                    f"Message-ID: <{os.path.basename(path)}@example.org>\r\n\r\nHi.\r\n")
        if server_says(f"deliver {path} {user}@{DOMAIN}")[0] != "delivered":
            fail(f"the letter to {user} was not delivered")
        return time.monotonic()

    def in_alert(subject):
        return subject in (widget(N, "AlertMessage", "alertWindow") or {}).get("text", "")

    for user in (PUSH_USERS[0], PUSH_USERS[1], USER):
        subject = f"Push for {user}"
        sent = deliver(user, subject)
        wait_for(f"the letter to {user} in the alert", lambda: in_alert(subject), timeout=15)
        log(f"push: the letter to {user} in the alert {time.monotonic() - sent:.2f} s after delivery")
    shot("push_alert")

    if server_says("restart")[0] != "restarted":
        fail("the mail server did not restart")
    subject = "Push after the restart"
    sent = deliver(PUSH_USERS[1], subject)
    wait_for("the letter after the restart in the alert", lambda: in_alert(subject), timeout=30)
    log(f"push: after the server's restart, in the alert {time.monotonic() - sent:.2f} s after delivery")

    # Push off: the same letter waits for a check.
    notifier.terminate()
    wait_for("the notifier to end", lambda: notifier.poll() is not None)
    os.remove(os.path.join(PROBE, N + ".json"))
    ini = os.path.join(install_dir, "QuorvaMail.ini")
    with open(ini) as f:
        settings = f.read()
    with open(ini, "w") as f:
        f.write(settings + "Push=false\n")
    notifier = start([os.path.join(install_dir, N)], cwd=install_dir,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    def alert_total():
        counter = (widget(N, "AlertCounter", "alertWindow") or {}).get("text", "").split()
        return int(counter[-1]) if counter and counter[-1].isdigit() else 0
    # The first check finds the six unseen letters (and the alert may hold a reminder too).
    wait_for("the first check after the start", lambda: alert_total() >= 6, timeout=40)
    total = alert_total()
    subject = "No push when it is off"
    deliver(PUSH_USERS[0], subject)
    time.sleep(8)
    if in_alert(subject) or alert_total() != total:
        fail("a letter was announced without a check while push was off")
    window_from_tray()
    click_named(N, "checkNowButton")
    wait_for("the letter after a check", lambda: in_alert(subject), timeout=30)
    shot("push_off_checked")
    notifier.terminate()
    wait_for("the notifier to end", lambda: notifier.poll() is not None)
    os.remove(os.path.join(PROBE, N + ".json"))
    with open(ini, "w") as f:
        f.write(settings)
    os.replace(state_file + ".before-push", state_file)


def main():
    t0 = time.monotonic()
    start(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for("Xvfb", lambda: subprocess.run(["xdpyinfo"], env=ENV, capture_output=True).returncode == 0)
    trayer = start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
           "--height", "32", "--SetDockType", "true", "--transparent", "false"],
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    sntp_port = e2e_support.start_clock()
    server = start([os.path.join(BIN, "e2e_mail_server"), f"{USER}@{DOMAIN}", PASSWORD]
                   + [a for u in PUSH_USERS for a in (f"{u}@{DOMAIN}", PASSWORD)],
                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ready = server.stdout.readline().split()
    if not ready or ready[0] != "ready":
        fail("the mail server did not start")
    imap_port, ca_file = ready[1], ready[2]
    ENV["SSL_CERT_FILE"] = ca_file
    log(f"display {display}, IMAP on {imap_port}, SNTP on {sntp_port}, home {HOME}")

    def server_says(line):
        server.stdin.write(line + "\n")
        server.stdin.flush()
        return server.stdout.readline().split()

    # 1. The packed Setup, page by page.
    dist = os.path.join(ROOT, "download")
    os.makedirs(dist)
    shutil.copy2(os.path.join(BIN, "Setup"), dist)
    with open(os.path.join(dist, "QuorvaMail.ini"), "w") as f:
        f.write("[General]\nWebHost=\n")  # no finish page to open
    setup = start([os.path.join(dist, "Setup")], cwd=dist)
    S = "Setup"
    wait_for("the wizard", lambda: widget(S, "nextButton"))
    time.sleep(0.5)
    shot("setup_welcome")
    click_named(S, "nextButton")
    wait_for("the agreement page", lambda: widget(S, "acceptLicenseCheckBox"))
    click_named(S, "acceptLicenseCheckBox")
    wait_for("agreement accepted", lambda: widget(S, "acceptLicenseCheckBox")["checked"])
    shot("setup_agreement")
    click_named(S, "nextButton")
    wait_for("the folder page", lambda: widget(S, "installFolderEdit"))
    # The folder list, walked as a person walks it: ".." and Return to go up, the first letters
    # of a folder's name and Return to go in, until it shows the fresh home.
    for _ in range(20):
        current = os.path.dirname(widget(S, "installFolderEdit")["text"])
        if current == HOME:
            break
        rows = widget(S, "folderList")["rows"]
        click_at(rows[0]["x"] + 10, rows[0]["y"] + rows[0]["h"] // 2)
        if HOME.startswith(current.rstrip("/") + "/"):
            type_text(HOME[len(current.rstrip("/")) + 1:].split("/")[0])
        key("Return")
        wait_for("the folder list to move", lambda: os.path.dirname(widget(S, "installFolderEdit")["text"]) != current)
        time.sleep(0.6)  # the list's type-ahead starts afresh
    install_dir = widget(S, "installFolderEdit")["text"]
    if os.path.dirname(install_dir) != HOME:
        fail("the folder list did not reach the home folder: " + install_dir)
    shot("setup_folder")
    log(f"install folder {install_dir}")
    click_named(S, "nextButton")
    wait_for("the menu page", lambda: widget(S, "startMenuCheckBox"))
    if not widget(S, "startMenuCheckBox")["checked"]:
        click_named(S, "startMenuCheckBox")
    shot("setup_menu")
    click_named(S, "nextButton")
    wait_for("the install page", lambda: widget(S, "desktopIconCheckBox"))
    if not widget(S, "desktopIconCheckBox")["checked"]:
        click_named(S, "desktopIconCheckBox")
    shot("setup_install")
    click_named(S, "nextButton")
    wait_for("the language page", lambda: widget(S, "ukrainianRadio"), timeout=60)
    # The install folder's own settings: the loopback time server, no directory download.
    with open(os.path.join(install_dir, "QuorvaMail.ini"), "w") as f:
        f.write(f"[General]\nTimeServer=127.0.0.1:{sntp_port}\nTimeServerFallback=127.0.0.1:{sntp_port}\n"
                "DirectoryUrl=https://127.0.0.1:1/x.txt\n")
    click_named(S, "ukrainianRadio")
    wait_for("Ukrainian chosen", lambda: widget(S, "ukrainianRadio")["checked"])
    if not widget(S, "launchNotifierCheckBox")["checked"]:
        click_named(S, "launchNotifierCheckBox")
    shot("setup_language")
    click_named(S, "nextButton")
    if setup.wait(timeout=20) != 0:
        fail("Setup ended with an error")
    for path in (os.path.join(install_dir, "Quorva Mail"), os.path.join(install_dir, "Uninstall_Quorva Mail")):
        if not os.path.exists(path):
            fail(f"{path} was not installed")
    log(f"step 1 done at {time.monotonic() - t0:.0f} s")

    # 2. The notifier from the install folder, in Ukrainian; an account through the editor.
    N = "Quorva Mail"
    main = wait_for("the notifier's window", lambda: window(N, "mainWindow"), timeout=30)
    time.sleep(1)
    shot("notifier_started")
    tabs = [w for w in main["widgets"] if w["class"] == "QTabBar"]
    log("tabs: " + ", ".join(t["text"] for t in tabs[0]["tabs"]) if tabs else "no tabs")
    if "Нагадування" not in tabs[0]["tabs"][1]["text"] or "Застосувати" not in widget(N, "applyMailButton")["text"]:
        fail("the notifier does not speak Ukrainian")
    fill(N, "domainCombo", DOMAIN)
    fill(N, "loginEdit", USER)
    fill(N, "passwordEdit", PASSWORD)
    fill(N, "imapHostEdit", "127.0.0.1")
    fill(N, "imapPortSpin", imap_port)
    shot("account_typed")
    click_named(N, "addAccountButton")
    wait_for("the account in the list",
             lambda: any(USER in " ".join(r["cells"]) for r in (widget(N, "accountsView") or {}).get("rows", [])))
    # Start in the tray from now on: the restart below finds it there.
    click_named(N, "startInTrayCheckBox")
    wait_for("start in the tray chosen", lambda: widget(N, "startInTrayCheckBox")["checked"])
    click_named(N, "applyMailButton")
    time.sleep(1)
    shot("account_applied")
    log(f"step 2 done at {time.monotonic() - t0:.0f} s")

    # 3. Two letters, one with a KOI8-R subject.
    koi8 = "=?KOI8-R?B?" + __import__("base64").b64encode("Отчёт за квартал".encode("koi8-r")).decode() + "?="
    letters = [f"From: Petro <petro@example.org>\r\nTo: {USER}@{DOMAIN}\r\nSubject: Plain hello\r\n"
               "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <e2e-1@example.org>\r\n\r\nFirst letter.\r\n",
               f"From: Olga <olga@example.org>\r\nTo: {USER}@{DOMAIN}\r\nSubject: {koi8}\r\n"
               "Date: Tue, 15 Dec 2026 10:01:00 +0000\r\nMessage-ID: <e2e-2@example.org>\r\n\r\nSecond letter.\r\n"]
    for i, text in enumerate(letters):
        path = os.path.join(ROOT, f"letter{i}.eml")
        with open(path, "w") as f:
            f.write(text)
        said = server_says(f"deliver {path}")
        if not said or said[0] != "delivered":
            fail("delivery: " + " ".join(said))
    click_named(N, "checkNowButton")

    def alert_shows(subject):
        message = widget(N, "AlertMessage", "alertWindow") or {}
        counter = (widget(N, "AlertCounter", "alertWindow") or {}).get("text", "")
        return subject in message.get("text", "") and counter.replace(" ", "").endswith("2")
    # The alert opens on the newest letter and counts two; its arrow shows the other one.
    wait_for("the alert with the KOI8-R subject", lambda: alert_shows("Отчёт за квартал"), timeout=40)
    shot("mail_alert")
    click_named(N, "AlertPrevious", "alertWindow")
    wait_for("the alert's other letter", lambda: alert_shows("Plain hello"))
    shot("mail_alert_first")

    def letters_rows():
        rows = (widget(N, "lettersView") or {}).get("rows", [])
        joined = [" ".join(r["cells"]) for r in rows]
        return joined if any("Plain hello" in j for j in joined) and any("Отчёт за квартал" in j for j in joined) else None
    wait_for("the letters list", letters_rows)
    # The icon blinks between the idle envelope and image 2, the red envelope with the digit 2:
    # wait for the half of the blink that shows the count.
    def tray_counting_two():
        trays = (report(N) or {}).get("trays") or []
        return trays if trays and "2" in trays[0]["tooltip"] and trays[0]["image"] == 2 else None
    tray = wait_for("the tray icon blinking the count 2", tray_counting_two, timeout=10)
    log(f"tray: {tray}")
    flags = server_says("flags")
    log("server flags: " + " ".join(flags))
    if len(flags) != 3 or any("Seen" in f for f in flags[1:]):
        fail("the letters are not both unseen on the server")
    shot("letters_list")
    log(f"step 3 done at {time.monotonic() - t0:.0f} s")
    click_named(N, "AlertClose", "alertWindow")
    wait_for("the alert to close", lambda: not window(N, "alertWindow"))

    # 4. A reminder two minutes ahead, five minutes of warning.
    tabbar = [w for w in window(N, "mainWindow")["widgets"] if w["class"] == "QTabBar"][0]
    click(tabbar["tabs"][1])
    wait_for("the reminders tab", lambda: widget(N, "eventNameEdit"))
    fill(N, "eventNameEdit", "E2E planning meeting")
    # The minute that begins 90 to 150 s from now: about two minutes ahead, and never so close
    # that less than a whole minute is left once the event is saved.
    now = time.gmtime(time.time() + 150)
    click_named(N, "eventTimeEdit")
    key("Home")
    type_text(time.strftime("%H%M", now))
    click_named(N, "eventDateEdit")
    key("Home")
    type_text(time.strftime("%d%m%Y", now))  # the field's mask is dd.MM.yyyy
    wait_for("the date typed", lambda: widget(N, "eventDateEdit")["text"] == time.strftime("%d.%m.%Y", now))
    # Keep past events and show today's: the restart below must still find this one.
    if widget(N, "removePastCheckBox")["checked"]:
        click_named(N, "removePastCheckBox")
    if not widget(N, "showTodaysPastCheckBox")["checked"]:
        click_named(N, "showTodaysPastCheckBox")
    wait_for("past events kept", lambda: not widget(N, "removePastCheckBox")["checked"] and widget(N, "showTodaysPastCheckBox")["checked"])
    fill(N, "warningLeadSpin", "5")
    shot("reminder_typed")
    click_named(N, "addEventButton")
    wait_for("the event in the list",
             lambda: any("E2E planning" in " ".join(r["cells"]) for r in (widget(N, "eventsView") or {}).get("rows", [])))
    click_named(N, "applyRemindersButton")
    due = time.mktime(time.strptime(time.strftime("%Y-%m-%d %H:%M", now), "%Y-%m-%d %H:%M")) - time.timezone

    def alert_says(words):
        return words in (widget(N, "AlertMessage", "alertWindow") or {}).get("text", "")
    wait_for("the warning", lambda: alert_says("E2E planning meeting"), timeout=20)
    shot("reminder_warning")
    warned = time.time()
    if warned > due - 30:
        fail("the warning came late")
    log(f"warning shown; the event is due in {due - time.time():.0f} s")

    def fired_rows():
        rows = (widget(N, "firedView") or {}).get("rows", [])
        return rows if len(rows) == 2 else None
    rows = wait_for("the due alert and two fired rows", fired_rows, timeout=due - time.time() + 40)
    log("fired: " + " | ".join(" ".join(r["cells"]) for r in rows))
    wait_for("the alarm-clock tray image",
             lambda: any(t["image"] == 12 for t in (report(N) or {}).get("trays", [])), timeout=10)
    shot("reminder_due")
    log(f"step 4 done at {time.monotonic() - t0:.0f} s")

    # 5. Ended as a logout ends it, started again from the desktop entry: it starts in the tray.
    pid = report(N)["pid"]
    os.kill(pid, 15)
    wait_for("the notifier to end", lambda: not os.path.exists(f"/proc/{pid}"))
    os.remove(os.path.join(PROBE, N + ".json"))
    desktop = os.path.join(HOME, "Desktop")
    entries = [f for f in os.listdir(desktop) if f.endswith(".desktop")] if os.path.isdir(desktop) else []
    if not entries:
        fail("no desktop entry")
    entry = dict(l.split("=", 1) for l in open(os.path.join(desktop, entries[0]), encoding="utf-8").read().splitlines() if "=" in l)
    log(f"desktop entry {entries[0]}: Exec={entry.get('Exec')} Path={entry.get('Path')}")
    import shlex
    again = start(shlex.split(entry["Exec"]), cwd=entry.get("Path") or None,
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tray = wait_for("the tray icon", lambda: [t for t in (report(N) or {}).get("trays", []) if t["visible"] and t["w"] > 0], timeout=30)[0]
    shot("restarted_in_tray")
    run("xdotool", "mousemove", "--sync", str(tray["x"] + tray["w"] // 2), str(tray["y"] + tray["h"] // 2))
    run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
    wait_for("the window from the tray", lambda: window(N, "mainWindow"), timeout=15)
    time.sleep(1)
    shot("restarted_window")
    if not any(USER in " ".join(r["cells"]) for r in widget(N, "accountsView")["rows"]):
        fail("the account is gone after the restart")
    if not widget(N, "startInTrayCheckBox")["checked"]:
        fail("the option is gone after the restart")
    tabbar = [w for w in window(N, "mainWindow")["widgets"] if w["class"] == "QTabBar"][0]
    click(tabbar["tabs"][1])
    wait_for("the event after the restart",
             lambda: any("E2E planning" in " ".join(r["cells"]) for r in (widget(N, "eventsView") or {}).get("rows", [])))
    if widget(N, "removePastCheckBox")["checked"] or not widget(N, "showTodaysPastCheckBox")["checked"]:
        fail("the reminder options are gone after the restart")
    if widget(N, "warningLeadSpin")["text"] != "5":
        fail("the warning minutes are gone after the restart")
    shot("restarted_reminders")
    again.terminate()
    wait_for("the notifier to end", lambda: again.poll() is not None)
    os.remove(os.path.join(PROBE, N + ".json"))
    log(f"step 5 done at {time.monotonic() - t0:.0f} s")

    # 6. Push: three accounts, checked by the timer once an hour; a delivered letter reaches the
    # alert within seconds all the same, also after the server restarted. With Push=false it
    # waits for a check.
    push_with_three_accounts(install_dir, server_says)
    log(f"step 6 done at {time.monotonic() - t0:.0f} s")

    # 7. The same desktop with Xfce's window manager and panel on a session bus of their own: the
    # icon is a StatusNotifierItem there, and every click reaches the program as an activation.
    trayer.terminate()
    trayer.wait(timeout=10)
    xfce_tray(install_dir, server_says, letters)
    log(f"step 7 done at {time.monotonic() - t0:.0f} s")

    # 8. The uninstaller, answered Yes.
    def installed_traces():
        """The desktop and menu entries and the registration records that name the program."""
        found = []
        for folder, _, files in os.walk(HOME):
            for f in files:
                path = os.path.join(folder, f)
                if f.endswith(".desktop") or os.sep + "registry" + os.sep in path:
                    with open(path, encoding="utf-8", errors="replace") as text:
                        if "Quorva" in f or "Quorva" in text.read():
                            found.append(path)
        return found
    before = installed_traces()
    log(f"{len(before)} entries and records before the uninstall")
    if not any(p.endswith(".desktop") for p in before) or not any("registry" in p for p in before):
        fail("the entries or the registration were never there: " + ", ".join(before))
    U = "Uninstall_Quorva Mail"
    start([os.path.join(install_dir, U)], cwd=install_dir)
    yes = wait_for("the uninstall question", lambda: button_with_text(U, "Да"))
    shot("uninstall_question")
    click(yes)
    wait_for("the uninstaller to end", lambda: procs[-1].poll() is not None, timeout=30)
    if os.path.exists(install_dir):
        fail("the install folder is still there")
    left = installed_traces()
    if left:
        fail("left behind: " + ", ".join(left))
    shot("uninstalled")
    log(f"step 8 done at {time.monotonic() - t0:.0f} s")
    server_says("quit")


try:
    main()
finally:
    for p in reversed(procs):
        if p.stdin:  # the mail server stops Dovecot when its input ends
            p.stdin.close()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        e2e_support.end_process(p)
    # The notifier was started by Setup, not here: it is ended by the process id it reported.
    r = report("Quorva Mail")
    if r and r.get("pid"):
        try:
            os.kill(int(r["pid"]), 15)
        except OSError:
            pass
    shutil.rmtree(ROOT, ignore_errors=True)
