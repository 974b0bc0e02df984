#!/usr/bin/env python3
"""The installer on a desktop that never had our libraries: a clean Debian root (made by
scripts/clean_root.sh) gets the packed Setup and runs it as its ordinary user, anna, on the host's
Xvfb with a tray host, against the host's Dovecot on loopback. The notifier is started from the
menu entry Setup made, is given an account through its window by real X input, and must announce
a letter; then it runs once more on a headless sway's Wayland socket, and the uninstaller must take
every file of ours away again. The programs' own report (QM_AUTOMATION_DIR) says what they show.
    clean_root_run.py SETUP BIN_DIR ARTEFACTS_DIR
BIN_DIR holds e2e_mail_server. QM_CLEAN_ROOT_SUITES (default "bookworm trixie") lists the suites;
QM_CLEAN_ROOT_WAYLAND=0 leaves out the Wayland start; QM_CLEAN_ROOT_CACHE is where the roots are
kept (default: BIN_DIR's parent, the build folder, /clean-roots).
"""
import email.utils
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import e2e_support

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
USER, UID, DOMAIN, PASSWORD = "anna", 1000, "localhost", "clean-Root-5"
HOME_IN = f"/home/{USER}"
RUNTIME_IN = f"/run/user/{UID}"
PROBE_IN = "/tmp/qm-probe"
CA_IN = "/usr/local/share/qm-fixture-ca.pem"  # a bare root has no /etc/ssl
N = "Quorva Mail"  # the notifier's application name, as its report is named
# Libraries we ship: none of them may come from the root's own system folders.
OURS = re.compile(r"lib(Qt6|gmime|secret-1|canberra|ssl|crypto|icu)")
# Of those, what a suite's base system itself needs, so every such system has it: trixie's
# coreutils and apt need OpenSSL 3.
BASE_HAS = {"trixie": re.compile(r"^lib(ssl|crypto)\.so\.3")}
SYSTEM_LIBRARIES = ("/lib/", "/lib64/", "/usr/lib/", "/usr/lib64/", "/usr/local/lib/")


def log(text):
    print(f"clean-root: {text}", flush=True)


class Failed(Exception):
    pass


def give_up(text):
    raise Failed(text)


def wait_for(what, predicate, timeout=20.0, while_waiting=None):
    return e2e_support.wait_for(what, predicate, log, give_up, timeout, while_waiting)


class Host:
    """What runs on the host for every root: the X display and its tray, the mail server, the
    time server. Every process it starts is ended at close."""

    def __init__(self, bin_dir, artefacts):
        self.bin_dir, self.artefacts = bin_dir, artefacts
        self.procs = []
        self.shots = 0
        self.display = next(f":{n}" for n in range(140, 200)
                            if not os.path.exists(f"/tmp/.X{n}-lock")
                            and not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display,
                    "HOME": os.environ.get("HOME", "/root"), "LANG": "C.UTF-8"}

    def start(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        return p

    def x(self, *args):
        return subprocess.run(list(args), env=self.env, check=True, capture_output=True,
                              text=True).stdout

    def open(self):
        self.start(["Xvfb", self.display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("Xvfb", lambda: subprocess.run(["xdpyinfo"], env=self.env,
                                                capture_output=True).returncode == 0)
        self.start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                    "--height", "32", "--SetDockType", "true", "--transparent", "false"],
                   env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the tray", lambda: subprocess.run(["xdotool", "search", "--class", "trayer"],
                                                    env=self.env, capture_output=True).stdout)
        self.sntp_port = e2e_support.start_clock()
        self.mail = self.start([os.path.join(self.bin_dir, "e2e_mail_server"),
                                f"{USER}@{DOMAIN}", PASSWORD],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = self.mail.stdout.readline().split()
        if not ready or ready[0] != "ready":
            raise Failed("the mail server did not start")
        self.imap_port, self.ca_file = ready[1], ready[2]
        log(f"host: display {self.display}, IMAP over TLS on 127.0.0.1:{self.imap_port}, "
            f"time server on {self.sntp_port}")

    def deliver(self, subject, folder):
        path = os.path.join(folder, f"letter-{int(time.time() * 1000)}.eml")
        with open(path, "w") as f:
            f.write(f"From: Petro <petro@example.org>\r\nTo: {USER}@{DOMAIN}\r\n"
                    f"Subject: {subject}\r\nDate: {email.utils.formatdate()}\r\n"
                    f"Message-ID: <{os.path.basename(path)}@example.org>\r\n\r\nHello.\r\n")
        self.mail.stdin.write(f"deliver {path}\n")
        self.mail.stdin.flush()
        said = self.mail.stdout.readline().split()
        if not said or said[0] != "delivered":
            raise Failed("the letter was not delivered: " + " ".join(said))

    def shot(self, name):
        self.shots += 1
        path = os.path.join(self.artefacts, f"{self.shots:02d}_{name}.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=False)

    def click_at(self, x, y):
        # xdotool's --sync waits for the pointer to move, for seconds when it is there already.
        if f"X={x}\nY={y}\n" not in self.x("xdotool", "getmouselocation", "--shell"):
            self.x("xdotool", "mousemove", "--sync", str(x), str(y))
        time.sleep(0.1)
        self.x("xdotool", "click", "1")
        time.sleep(0.3)

    def close(self):
        if getattr(self, "mail", None) and self.mail.stdin:
            # The mail server stops Dovecot when its input ends: it is given the time for it.
            self.mail.stdin.close()
            try:
                self.mail.wait(timeout=15)
            except subprocess.TimeoutExpired:
                pass
        stop(reversed(self.procs))


def stop(procs):
    for p in procs:
        e2e_support.end_process(p)


class Root:
    """One clean root and the programs run in it as its user. The mounts it needs (/proc, /dev,
    /sys, the X socket folder) live in a mount namespace of its own, held by a sleeping process:
    they go when it and the root's programs end, and the host never sees them."""

    def __init__(self, path, host):
        self.path, self.host = path, host
        self.procs = []
        self.holder = None

    def at(self, inside):
        return os.path.join(self.path, inside.lstrip("/"))

    def give(self, inside, mode):
        os.chown(self.at(inside), UID, UID)
        os.chmod(self.at(inside), mode)

    def prepare(self):
        for inside, mode in ((RUNTIME_IN, 0o700), (PROBE_IN, 0o755)):
            os.makedirs(self.at(inside), exist_ok=True)
            self.give(inside, mode)
        os.chmod(self.at("/run/user"), 0o755)
        shutil.copy(self.host.ca_file, self.at(CA_IN))
        os.chmod(self.at(CA_IN), 0o644)
        self.holder = subprocess.Popen(["unshare", "--mount", "--propagation", "private",
                                        "sleep", "infinity"])
        # Until it has its own namespace a mount through it would land on the host.
        wait_for("the mount namespace", lambda: os.readlink(f"/proc/{self.holder.pid}/ns/mnt")
                 != os.readlink("/proc/self/ns/mnt") and self.holder.poll() is None, timeout=5)
        for args in (["-t", "proc", "proc", "proc"], ["--rbind", "/dev", "dev"],
                     ["-t", "sysfs", "-o", "ro", "sysfs", "sys"],
                     ["--bind", "/tmp/.X11-unix", "tmp/.X11-unix"]):
            target = os.path.join(self.path, args[-1])
            os.makedirs(target, exist_ok=True)
            mounted = subprocess.run(["nsenter", "-t", str(self.holder.pid), "-m", "mount",
                                      *args[:-1], target], capture_output=True, text=True)
            if mounted.returncode != 0:
                raise Failed(f"mount {' '.join(args)}: {mounted.stderr.strip()}")

    def user_env(self, **extra):
        env = {"HOME": HOME_IN, "USER": USER, "LOGNAME": USER, "SHELL": "/bin/bash",
               "PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8", "TZ": "UTC",
               "XDG_RUNTIME_DIR": RUNTIME_IN,
               "DBUS_SESSION_BUS_ADDRESS": f"unix:path={RUNTIME_IN}/bus",
               "DISPLAY": self.host.display, "QM_AUTOMATION_DIR": PROBE_IN,
               "SSL_CERT_FILE": CA_IN}
        env.update(extra)
        return [f"{k}={v}" for k, v in env.items() if v is not None]

    def command(self, args, cwd=HOME_IN, **extra):
        # chroot resolves the user's name in the root itself.
        return (["nsenter", "-t", str(self.holder.pid), "-m", "chroot",
                 f"--userspec={USER}:{USER}", self.path,
                 "/usr/bin/env", "-i", "-C", cwd] + self.user_env(**extra) + list(args))

    def start(self, args, cwd=HOME_IN, output=None, **extra):
        out = open(output, "w") if output else subprocess.DEVNULL
        p = subprocess.Popen(self.command(args, cwd, **extra), stdout=out,
                             stderr=subprocess.STDOUT)
        self.procs.append(p)
        return p

    def run(self, args, cwd=HOME_IN, timeout=60, **extra):
        return subprocess.run(self.command(args, cwd, **extra), capture_output=True,
                              text=True, timeout=timeout)

    def report(self, app):
        return e2e_support.read_report(self.at(f"{PROBE_IN}/{app}.json"))

    def forget_report(self, app):
        if os.path.exists(self.at(f"{PROBE_IN}/{app}.json")):
            os.remove(self.at(f"{PROBE_IN}/{app}.json"))

    def window(self, app, name):
        return e2e_support.window_in(self.report(app), name)

    def widget(self, app, name, window=None):
        return e2e_support.widget_in(self.report(app), name, window)

    def close(self):
        stop(reversed(self.procs))
        if self.holder:
            stop([self.holder])


def files_below(folder):
    found = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            if not os.path.islink(path):
                found[path] = os.path.getsize(path)
    return found


def desktop_entry(path):
    entry = {}
    for line in open(path, encoding="utf-8").read().splitlines():
        if "=" in line and not line.startswith("#") and line.split("=", 1)[0] not in entry:
            entry[line.split("=", 1)[0].strip()] = line.split("=", 1)[1].strip()
    return entry


def entries_naming_us(folder):
    return [p for p in files_below(folder) if p.endswith(".desktop")
            and "Quorva" in open(p, encoding="utf-8", errors="replace").read()]


def explain_start_failure(root, program, cwd, said, **extra):
    """Why a program of ours did not start in the root, in as few lines as will say it: its last
    words; then, from the loader's list of what it would load (a start that runs nothing, also
    through a launcher that starts the real program), each library the root lacks and each one of
    ours taken from the root's system, with what needed it; when the loader found everything,
    Qt's word on its plugins from a traced start. The traces go to the artefacts."""
    for line in said.strip().splitlines()[-8:]:
        log(f"  {line}")
    name = os.path.basename(program).replace(" ", "_")

    def traced(file_name, **trace):
        try:
            done = root.run([program], cwd=cwd, timeout=60, QM_AUTOMATION_DIR=None, **extra,
                            **trace)
            text = done.stdout + done.stderr
        except subprocess.TimeoutExpired as ended:
            text = (ended.stdout or b"").decode(errors="replace") + (ended.stderr or b"").decode(
                errors="replace")
            log("  (the traced start kept running and was ended)")
        with open(os.path.join(root.host.artefacts, file_name), "w") as f:
            f.write(text)
        return text

    text = traced(f"{name}-libraries.log", LD_TRACE_LOADED_OBJECTS="1", LD_DEBUG="files")
    needed_by = dict(re.findall(r"file=(\S+) \[\d+\];\s+needed by (.+?) \[\d+\]", text))
    missing = sorted(set(re.findall(r"^\s*(\S+) => not found", text, re.M)))
    borrowed = sorted(n for n, path in re.findall(r"^\s*(\S+) => (/\S+)", text, re.M)
                      if OURS.search(n) and path.startswith(SYSTEM_LIBRARIES))
    for kind, names in (("missing in the root", missing), ("taken from the root's system",
                                                            borrowed)):
        for lib in names:
            log(f"{kind}: {lib}" + (f" (needed by {needed_by[lib]})" if lib in needed_by else ""))
    if missing:
        return
    text = traced(f"{name}-plugins.log", QT_DEBUG_PLUGINS="1", LD_DEBUG="libs")
    for lib in sorted(set(re.findall(r"(lib[\w.+-]+\.so[\w.]*): cannot open shared object file",
                                     text))):
        log(f"a plug-in could not load {lib}")
    for line in text.splitlines():
        if re.search(r"qt\.qpa\.plugin: Could|Could not (find|load)|This application failed",
                     line):
            log(f"  {line.strip()}")
    log(f"the traces: {root.host.artefacts}/{name}-*.log")


def loaded_libraries(root, pid, install_dir):
    """The shared libraries the process has mapped, split into the install folder's and the
    system's."""
    ours, system = set(), set()
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            path = line.split(None, 5)[-1].strip() if len(line.split()) >= 6 else ""
            if ".so" not in os.path.basename(path):
                continue
            inside = path[len(root.path):] if path.startswith(root.path + "/") else path
            (ours if inside.startswith(install_dir + "/") else system).add(inside)
    return ours, system


def install(root, setup):
    """Setup, unattended, as the user: returns the install folder and the menu entry."""
    host = root.host
    downloads = f"{HOME_IN}/Downloads"
    os.makedirs(root.at(downloads), exist_ok=True)
    shutil.copy2(setup, root.at(f"{downloads}/Setup"))
    with open(root.at(f"{downloads}/QuorvaMail.ini"), "w") as f:
        f.write("[General]\nWebHost=\n")  # no finish page to open
    for inside in (downloads, f"{downloads}/Setup", f"{downloads}/QuorvaMail.ini"):
        os.chown(root.at(inside), UID, UID)
    log(f"Setup is {os.path.getsize(setup)} bytes ({os.path.getsize(setup) / 2**20:.1f} MiB)")

    started = time.monotonic()
    done = root.run([f"{downloads}/Setup"], cwd=downloads, timeout=120,
                    QM_SETUP_UNATTENDED=HOME_IN, QM_SETUP_START="0")
    took = time.monotonic() - started
    said = (done.stdout + done.stderr).strip()
    if done.returncode != 0:
        host.shot("setup_failed")
        log(f"Setup ended with status {done.returncode} after {took:.1f} s")
        explain_start_failure(root, f"{downloads}/Setup", downloads, said,
                              QM_SETUP_UNATTENDED=HOME_IN, QM_SETUP_START="0")
        raise Failed("Setup does not install in the clean root")
    log(f"install took {took:.1f} s (the unattended Setup, wall clock)")
    for line in said.splitlines():
        log(f"  Setup: {line}")

    # The install record names the uninstaller; of the menu's entries the one that starts a
    # program and not the uninstaller (nor the help page, opened by xdg-open) is the notifier's.
    registry = root.at(f"{HOME_IN}/.local/share/QuorvaMail/registry")
    commands = [p for p in files_below(registry) if os.path.basename(p) == "UninstallString"]
    if not commands:
        raise Failed("Setup left no install record in ~/.local/share/QuorvaMail/registry")
    uninstaller = open(commands[0], encoding="utf-8").read().strip().strip('"')

    def command(entry):
        return [a for a in shlex.split(entry.get("Exec", "")) if not re.fullmatch(r"%[a-zA-Z]", a)]
    menu = {p: desktop_entry(p) for p in
            entries_naming_us(root.at(f"{HOME_IN}/.local/share/applications"))}
    log(f"menu entries: {', '.join(os.path.relpath(p, root.at(HOME_IN)) for p in sorted(menu))}")
    starts = [p for p, e in menu.items()
              if command(e) and command(e)[0] not in ("xdg-open", uninstaller)]
    if len(starts) != 1:
        raise Failed(f"{len(starts)} menu entries start the notifier")
    entry = menu[starts[0]]
    log(f"the notifier's menu entry: Exec={entry.get('Exec')} Path={entry.get('Path')}")
    exec_line = command(entry)
    install_dir = entry.get("Path") or os.path.dirname(exec_line[0])
    if os.path.dirname(uninstaller) != install_dir:
        raise Failed(f"the install record names {uninstaller}, not a program in {install_dir}")
    on_desktop = entries_naming_us(root.at(f"{HOME_IN}/Desktop"))
    if [command(desktop_entry(p)) for p in on_desktop] != [exec_line]:
        raise Failed("the desktop does not have one entry that starts the notifier as the menu's "
                     "does: " + ", ".join(on_desktop))
    if not os.path.isdir(root.at(install_dir)):
        raise Failed(f"the install folder {install_dir} is not there")
    files = files_below(root.at(install_dir))
    log(f"installed into {install_dir}: {len(files)} files, {sum(files.values())} bytes")
    listing = subprocess.run(["find", root.at(install_dir), "-type", "f", "-printf", "%s %P\n"],
                             capture_output=True, text=True).stdout
    for line in sorted(listing.splitlines(), key=lambda l: l.split(" ", 1)[1]):
        log(f"  {line}")
    return install_dir, exec_line, uninstaller


def start_notifier(root, exec_line, install_dir, output, **extra):
    notifier = root.start(exec_line, cwd=install_dir, output=output, **extra)
    try:
        wait_for("the notifier's window or tray icon",
                 lambda: notifier.poll() is not None or root.window(N, "mainWindow")
                 or [t for t in (root.report(N) or {}).get("trays", []) if t["visible"]],
                 timeout=40)
    except Failed:
        pass
    if notifier.poll() is not None or not root.report(N):
        if notifier.poll() is None:
            notifier.terminate()
        log(f"the notifier did not start (status {notifier.wait(timeout=10)})")
        explain_start_failure(root, exec_line[0], install_dir, open(output).read())
        raise Failed("the notifier does not start in the clean root")
    return notifier


def x11_session(root, suite, install_dir, exec_line, subject):
    """The notifier from its menu entry on X11 with a tray; an account typed into its window; the
    letter announced."""
    host = root.host
    # The install folder's settings: the loopback time server, no directory download.
    with open(root.at(f"{install_dir}/QuorvaMail.ini"), "a") as f:
        f.write(f"[General]\nTimeServer=127.0.0.1:{host.sntp_port}\n"
                f"TimeServerFallback=127.0.0.1:{host.sntp_port}\n"
                "DirectoryUrl=https://127.0.0.1:1/x.txt\n")
    os.chown(root.at(f"{install_dir}/QuorvaMail.ini"), UID, UID)
    notice = {}

    def answer_notice():
        # The first start on a session bus without a keyring: the key file keeps the master key,
        # and the user is told where it is, once.
        box = root.window(N, "showNotice")
        if not box:
            return
        notice["text"] = " ".join(w.get("text", "") for w in box["widgets"])
        host.shot("key_notice")
        button = [w for w in box["widgets"] if w["class"] == "QPushButton"]
        if button:
            b = button[0]
            host.click_at(b["x"] + b["w"] // 2, b["y"] + b["h"] // 2)
            time.sleep(0.5)

    notifier = start_notifier(root, exec_line, install_dir,
                              os.path.join(host.artefacts, "notifier-x11.log"))
    pid = root.report(N)["pid"]
    wait_for("the notifier's window", lambda: root.window(N, "mainWindow"), timeout=20,
             while_waiting=answer_notice)
    # The key is settled at the start: the notice, when it comes, comes within moments.
    end = time.monotonic() + 5
    while "text" not in notice and time.monotonic() < end:
        answer_notice()
        time.sleep(0.2)
    log("the notifier shows its window")
    host.shot("notifier_window")

    def click_named(name, window=None):
        w = wait_for(f"{name} enabled",
                     lambda: (root.widget(N, name, window) or {}).get("enabled")
                     and root.widget(N, name, window), while_waiting=answer_notice)
        answer_notice()
        host.click_at(w["x"] + w["w"] // 2, w["y"] + w["h"] // 2)

    def fill(name, text):
        click_named(name)
        host.x("xdotool", "key", "ctrl+a")
        host.x("xdotool", "type", "--delay", "40", text)
        wait_for(f"{name} = {text}", lambda: (root.widget(N, name) or {}).get("text")
                 in (text, "*" * len(text)), while_waiting=answer_notice)

    fill("domainCombo", DOMAIN)
    fill("loginEdit", USER)
    fill("passwordEdit", PASSWORD)
    fill("imapHostEdit", "127.0.0.1")
    fill("imapPortSpin", host.imap_port)
    click_named("addAccountButton")
    wait_for("the account in the list", lambda: any(
        USER in " ".join(r["cells"])
        for r in (root.widget(N, "accountsView") or {}).get("rows", [])),
        while_waiting=answer_notice)
    click_named("applyMailButton")
    state = root.at(f"{install_dir}/Posl.kvd")
    wait_for("the state file Posl.kvd in the install folder", lambda: os.path.exists(state),
             while_waiting=answer_notice)
    host.shot("account_applied")
    click_named("checkNowButton")
    wait_for("the letter in the alert", lambda: subject in (
        root.widget(N, "AlertMessage", "alertWindow") or {}).get("text", ""), timeout=40,
        while_waiting=answer_notice)
    host.shot("mail_alert")
    log(f"the alert announces \"{subject}\", checked over TLS with the fixture's CA")

    # The tray icon blinks the unseen count in trayer's XEmbed tray on the host's display.
    # Started in the tray from the same menu entry, with the account the state file kept: the
    # icon shows in trayer's XEmbed tray on the host's display, and a double click on it brings
    # the window back.
    click_named("AlertClose", "alertWindow")
    wait_for("the alert to close", lambda: not root.window(N, "alertWindow"),
             while_waiting=answer_notice)
    click_named("startInTrayCheckBox")
    wait_for("start in the tray ticked",
             lambda: (root.widget(N, "startInTrayCheckBox") or {}).get("checked"))
    saved = os.stat(state).st_mtime_ns
    click_named("applyMailButton")
    wait_for("the state file saved again", lambda: os.stat(state).st_mtime_ns != saved)
    notifier.terminate()
    wait_for("the notifier to end", lambda: notifier.poll() is not None)
    root.forget_report(N)
    notifier = start_notifier(root, exec_line, install_dir,
                              os.path.join(host.artefacts, "notifier-x11-tray.log"))
    pid = wait_for("the notifier's report", lambda: root.report(N))["pid"]
    tray = wait_for("the tray icon", lambda: [t for t in (root.report(N) or {}).get("trays", [])
                                              if t["visible"] and t["w"] > 0], timeout=30)[0]
    if root.window(N, "mainWindow"):
        raise Failed("the window showed at a start in the tray")
    host.shot("tray_icon")
    host.x("xdotool", "mousemove", "--sync", str(tray["x"] + tray["w"] // 2),
           str(tray["y"] + tray["h"] // 2))
    host.x("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
    wait_for("the window back from the tray", lambda: root.window(N, "mainWindow"), timeout=15)
    if not any(USER in " ".join(r["cells"])
               for r in (root.widget(N, "accountsView") or {}).get("rows", [])):
        raise Failed("the account is gone after the restart: the state was not kept")
    host.shot("window_from_tray")
    log(f"started again in the tray: the icon shows ({tray['w']}x{tray['h']} at {tray['x']},"
        f"{tray['y']} in trayer's XEmbed tray), a double click brings the window back, and the "
        "account is still there (the state file kept it)")

    key_file = root.at(f"{HOME_IN}/.local/share/QuorvaMail/keys/master.key")
    if not os.path.isfile(key_file):
        raise Failed("no key file ~/.local/share/QuorvaMail/keys/master.key")
    info = os.stat(key_file)
    if info.st_uid != UID or info.st_mode & 0o077:
        raise Failed(f"the key file is not the user's alone (uid {info.st_uid}, "
                     f"mode {oct(info.st_mode & 0o777)})")
    if "text" in notice and "master.key" not in notice["text"]:
        raise Failed("the key notice does not name the key file: " + notice["text"])
    log("the master key is in ~/.local/share/QuorvaMail/keys/master.key (0600), "
        + ("the user was told so" if notice else "no notice was seen"))

    ours, system = loaded_libraries(root, pid, install_dir)
    log(f"the notifier loaded {len(ours)} libraries from {install_dir} and {len(system)} from "
        f"the system: {' '.join(sorted(os.path.basename(p) for p in system))}")
    borrowed = [p for p in system if OURS.search(os.path.basename(p))
                and not BASE_HAS.get(suite, re.compile("^$")).search(os.path.basename(p))]
    if borrowed:
        raise Failed("the notifier uses the system's copy of what it should carry: "
                     + " ".join(sorted(borrowed)))

    notifier.terminate()
    wait_for("the notifier to end", lambda: notifier.poll() is not None)
    root.forget_report(N)


def wayland_session(root, install_dir, exec_line, subject, work):
    """The same notifier on a Wayland socket only (a headless sway on the host, run as the root's
    user id): it must show its window as a Wayland client and put the letter on the desktop's
    notifications (no server answers there: then in its own alert window)."""
    host = root.host
    tools = [t for t in ("sway", "swaymsg", "grim") if not shutil.which(t)]
    if tools:
        log(f"Wayland start skipped, {' '.join(tools)} not installed")
        return
    sway_home = tempfile.mkdtemp(prefix="sway-home-", dir=work)
    os.chown(sway_home, UID, UID)
    with open(os.path.join(sway_home, "sway.conf"), "w") as f:
        f.write("xwayland disable\noutput HEADLESS-1 resolution 1280x800\n")
    runtime = root.at(RUNTIME_IN)
    sway_env = ["env", "-i", "PATH=/usr/bin:/bin", f"HOME={sway_home}",
                f"XDG_RUNTIME_DIR={runtime}", "WLR_BACKENDS=headless",
                "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"]
    as_uid = ["setpriv", f"--reuid={UID}", f"--regid={UID}", "--clear-groups"]
    sway = host.start(as_uid + sway_env + ["sway", "-c", os.path.join(sway_home, "sway.conf")],
                      stdout=open(os.path.join(host.artefacts, "sway.log"), "w"),
                      stderr=subprocess.STDOUT)
    socket_name = wait_for("sway's Wayland socket", lambda: next(
        (n for n in sorted(os.listdir(runtime)) if re.fullmatch(r"wayland-\d+", n)), None))
    sway_socket = wait_for("sway's IPC socket", lambda: next(
        (os.path.join(runtime, n) for n in os.listdir(runtime) if n.startswith("sway-ipc")), None))

    def tree_views():
        said = subprocess.run(as_uid + sway_env + ["swaymsg", "-s", sway_socket, "-t", "get_tree"],
                              capture_output=True, text=True).stdout

        def walk(node):
            yield node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                yield from walk(child)
        try:
            return [n for n in walk(json.loads(said)) if n.get("pid")]
        except ValueError:
            return []

    monitor_log = f"/tmp/notify-monitor.log"
    monitor = root.start(["dbus-monitor", "--session",
                          "interface='org.freedesktop.Notifications',member='Notify'"],
                         output=root.at(monitor_log))
    wait_for("the bus monitor", lambda: os.path.getsize(root.at(monitor_log)) > 0)
    host.deliver(subject, work)
    notifier = start_notifier(root, exec_line, install_dir,
                              os.path.join(host.artefacts, "notifier-wayland.log"),
                              DISPLAY=None, WAYLAND_DISPLAY=socket_name)
    pid = root.report(N)["pid"]
    views = wait_for("the notifier's window in sway", lambda: [
        v for v in tree_views() if v["pid"] == pid], timeout=20)
    log(f"on Wayland the notifier shows its window as a {views[0]['shell']} client of sway")
    if views[0]["shell"] != "xdg_shell":
        raise Failed("the notifier's window is not a Wayland client")

    # No notification server runs in the root: the notifier asks the bus, is told no one is
    # there, and shows the letter in its own window instead.
    wait_for("the Notify call on the session bus", lambda: subject in open(
        root.at(monitor_log), encoding="utf-8", errors="replace").read(), timeout=40)
    wait_for("the letter in the alert window", lambda: subject in (
        root.widget(N, "AlertMessage", "alertWindow") or {}).get("text", ""), timeout=15)
    log("on Wayland the letter went to the desktop's notifications first (the Notify call on the "
        "session bus); no server answered, so the alert window shows it")
    shot = subprocess.run(as_uid + sway_env + [f"WAYLAND_DISPLAY={socket_name}", "grim",
                                               os.path.join(runtime, "wayland.png")],
                          capture_output=True, text=True)
    if shot.returncode == 0:
        host.shots += 1
        shutil.move(os.path.join(runtime, "wayland.png"),
                    os.path.join(host.artefacts, f"{host.shots:02d}_wayland.png"))
    else:
        log(f"no picture of the Wayland screen: {shot.stderr.strip()}")
    notifier.terminate()
    wait_for("the notifier to end", lambda: notifier.poll() is not None)
    root.forget_report(N)
    stop([monitor, sway])


def uninstall(root, install_dir, uninstaller, home_before):
    """The installed uninstaller, answered Yes; nothing of ours may stay."""
    registry = root.at(f"{HOME_IN}/.local/share/QuorvaMail/registry")
    started = time.monotonic()
    done = root.run([uninstaller], cwd=install_dir, timeout=60, QM_UNINSTALL_ANSWER="yes")
    if done.returncode != 0:
        log(f"the uninstaller ended with status {done.returncode}")
        # Traced again answering No, which leaves everything where it is.
        explain_start_failure(root, uninstaller, install_dir, done.stdout + done.stderr,
                              QM_UNINSTALL_ANSWER="no")
        raise Failed("the uninstaller failed")
    log(f"uninstall took {time.monotonic() - started:.1f} s")
    root.host.shot("uninstalled")
    left = []
    if os.path.exists(root.at(install_dir)):
        left.append(install_dir)
    left += entries_naming_us(root.at(HOME_IN))
    left += list(files_below(registry))
    # Anything else new in the home, but the user's own key and caches.
    keys = root.at(f"{HOME_IN}/.local/share/QuorvaMail/keys/")
    cache = root.at(f"{HOME_IN}/.cache/")
    left += [p for p in files_below(root.at(HOME_IN)) if p not in home_before
             and not p.startswith((keys, cache, root.at(install_dir) + "/")) and p not in left]
    if left:
        raise Failed("left behind: " + ", ".join("/" + os.path.relpath(p, root.path) for p in left))
    log("the uninstaller took the install folder, the menu and desktop entries and the install "
        "record; the user's key file stays")


def run_suite(suite, setup, host, work):
    t0 = time.monotonic()
    root_dir = os.path.join(work, f"root-{suite}")
    made = subprocess.run(["bash", os.path.join(SOURCE, "scripts/clean_root.sh"), root_dir, suite])
    if made.returncode != 0:
        raise Failed(f"no clean {suite} root")
    root = Root(root_dir, host)
    try:
        root.prepare()
        bus = root.start(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                          f"--address=unix:path={RUNTIME_IN}/bus"])
        wait_for("the session bus", lambda: os.path.exists(root.at(f"{RUNTIME_IN}/bus"))
                 or bus.poll() is not None)
        home_before = files_below(root.at(HOME_IN))
        install_dir, exec_line, uninstaller = install(root, setup)
        home_before.update({p: 0 for p in files_below(root.at(f"{HOME_IN}/Downloads"))})
        host.deliver(f"Clean {suite} hello", work)
        x11_session(root, suite, install_dir, exec_line, f"Clean {suite} hello")
        if os.environ.get("QM_CLEAN_ROOT_WAYLAND", "1") != "0":
            wayland_session(root, install_dir, exec_line, f"Wayland {suite} hello", work)
        uninstall(root, install_dir, uninstaller, home_before)
    finally:
        root.close()
        # The mounts were never the host's: removing the tree cannot reach through them.
        shutil.rmtree(root_dir, ignore_errors=True)
    log(f"{suite}: passed in {time.monotonic() - t0:.0f} s")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    setup, bin_dir, artefacts = (os.path.abspath(a) for a in sys.argv[1:])
    if os.geteuid() != 0:
        log("skipped, a chroot and its mounts need root")
        return 0
    needed = ["Xvfb", "trayer", "xdotool", "xdpyinfo", "import", "unshare", "nsenter", "chroot",
              "setpriv", "zstd", "dovecot"]
    search = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    missing = [t for t in needed if not shutil.which(t, path=search)]
    if not shutil.which("debootstrap", path=search):
        missing.append("debootstrap")
    if missing:
        log(f"skipped, {' '.join(missing)} not installed (scripts/deps.sh installs them)")
        return 0
    for path in (setup, os.path.join(bin_dir, "e2e_mail_server")):
        if not os.path.isfile(path):
            log(f"FAILED: {path} is not there")
            return 1
    os.environ.setdefault("QM_CLEAN_ROOT_CACHE",
                          os.path.join(os.path.dirname(bin_dir), "clean-roots"))
    os.makedirs(artefacts, exist_ok=True)
    for old in os.listdir(artefacts):
        if old.endswith((".png", ".log")):
            os.remove(os.path.join(artefacts, old))
    work = tempfile.mkdtemp(prefix="qm-clean-root-")
    os.chmod(work, 0o755)
    host = Host(bin_dir, artefacts)
    status = 0
    try:
        host.open()
        for suite in os.environ.get("QM_CLEAN_ROOT_SUITES", "bookworm trixie").split():
            try:
                run_suite(suite, setup, host, work)
            except (Failed, subprocess.TimeoutExpired) as error:
                log(f"FAILED ({suite}): {error}")
                host.shot(f"{suite}_failure")
                status = 1
    finally:
        host.close()
        shutil.rmtree(work, ignore_errors=True)
    log("passed" if status == 0 else f"failed; pictures and logs in {artefacts}")
    return status


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
