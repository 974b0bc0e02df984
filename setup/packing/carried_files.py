#!/usr/bin/env python3
"""The set of files Setup carries, computed from the built programs.

Starts from the programs and the plug-ins that runtime_rules.txt names, follows every library they
need (ELF NEEDED, recursively, resolved as the loader of this machine resolves them), leaves out
what the rules call the system's, and lays the rest out in a staging folder as the install folder
will hold it: the programs, lib/, plugins/, translations/, qt.conf. Each program and library gets
a run path relative to itself ($ORIGIN), so the loader finds the carried libraries wherever the
folder is. Writes qm-pack's manifest, including the oldest GNU C library the carried files run on.

    carried_files.py --rules FILE --stage DIR --manifest FILE --qt-plugins DIR
                     --qt-translations DIR --libdir DIR
                     (--program NAME=PATH | --data NAME=PATH[:CHUNK] | --wizard NAME=PATH)...

Fails, naming it, on a library that cannot be found, and on a rule that names a missing file.
"""
import argparse
import fnmatch
import os
import platform
import re
import shutil
import subprocess
import sys

QT_CONF = "[Paths]\nPrefix = .\nPlugins = plugins\nTranslations = translations\n"


def fail(text):
    sys.exit(f"carried_files: {text}")


def read_rules(path, folders):
    system, plugins, data = [], [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = line.split()
            kind = words[0]
            if kind == "system" and len(words) >= 3:
                system.append(words[1])
            elif kind in ("plugin", "data") and len(words) >= 5 and words[3] in ("all", "notifier"):
                source = words[2].format(**folders)
                if not os.path.isfile(source):
                    fail(f"{path}:{number}: {source} does not exist")
                (plugins if kind == "plugin" else data).append((words[1], source, words[3] == "all"))
            else:
                fail(f"{path}:{number}: cannot read the rule: every rule needs its reason")
    return system, plugins, data


def loader_cache():
    """Shared-object name -> path for this machine's architecture, as the loader finds them."""
    tag = {"x86_64": "x86-64", "aarch64": "AArch64"}.get(platform.machine(), "")
    found = {}
    out = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines()[1:]:
        m = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if m and (not tag or tag in m.group(2)) and m.group(1) not in found:
            found[m.group(1)] = m.group(3)
    return found


def dynamic(path):
    out = subprocess.run(["readelf", "-d", "-V", "--wide", path], capture_output=True, text=True,
                         check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)
    glibc = [tuple(int(x) for x in v) for v in re.findall(r"Name: GLIBC_(\d+)\.(\d+)", out)]
    return needed, glibc


def is_system(name, system):
    return any(fnmatch.fnmatch(name, pattern) for pattern in system)


def main():
    p = argparse.ArgumentParser()
    for name in ("--rules", "--stage", "--manifest", "--qt-plugins", "--qt-translations", "--libdir"):
        p.add_argument(name, required=True)
    order = []

    class Entry(argparse.Action):
        def __call__(self, parser, namespace, value, option=None):
            order.append((option.lstrip("-"), value))

    for kind in ("--program", "--data", "--wizard"):
        p.add_argument(kind, action=Entry)
    args = p.parse_args()
    folders = {"qt_plugins": args.qt_plugins, "qt_translations": args.qt_translations,
               "libdir": args.libdir}
    system, plugins, data = read_rules(args.rules, folders)
    cache = loader_cache()

    stage = args.stage
    if os.path.isdir(stage):
        shutil.rmtree(stage)
    os.makedirs(os.path.join(stage, "lib"))

    libraries = {}  # name -> source path
    wanted_by_wizard = set()
    oldest_glibc = [(0, 0)]

    def follow(path, for_wizard):
        needed, glibc = dynamic(path)
        oldest_glibc.append(max(glibc, default=(0, 0)))
        for name in needed:
            if is_system(name, system):
                continue
            if name not in cache:
                fail(f"{path} needs {name}, which this machine does not have")
            first_for_wizard = for_wizard and name not in wanted_by_wizard
            if first_for_wizard:
                wanted_by_wizard.add(name)
            if name not in libraries:
                libraries[name] = cache[name]
                follow(cache[name], for_wizard)
            elif first_for_wizard:
                follow(cache[name], True)

    def set_run_path(path, lib_folder):
        relative = os.path.relpath(lib_folder, os.path.dirname(path))
        run_path = "$ORIGIN" if relative == "." else "$ORIGIN/" + relative
        subprocess.run(["patchelf", "--set-rpath", run_path, path], check=True)

    entries = []  # (flags, chunk, name, staged path)
    lib = os.path.join(stage, "lib")
    for kind, value in order:
        name, source = value.split("=", 1)
        chunk = 128
        if kind == "data" and re.search(r":\d+$", source):
            source, chunk = source.rsplit(":", 1)
        if not name.startswith("/") or not os.path.isfile(source):
            fail(f"bad {kind} {value}")
        staged = os.path.join(stage, name.lstrip("/"))
        shutil.copyfile(source, staged)
        if kind == "data":
            entries.append(("z", int(chunk), name, staged))
            continue
        os.chmod(staged, 0o755)
        follow(source, kind == "wizard")
        set_run_path(staged, lib)
        entries.append(("xzro" if kind == "wizard" else "xz", 128, name, staged))

    with open(os.path.join(stage, "qt.conf"), "w") as f:
        f.write(QT_CONF)
    entries.append(("zr", 128, "/qt.conf", os.path.join(stage, "qt.conf")))

    carried_plugins = []
    for dest, source, for_wizard in plugins:
        staged = os.path.join(stage, dest)
        os.makedirs(os.path.dirname(staged), exist_ok=True)
        shutil.copyfile(source, staged)
        follow(source, for_wizard)
        set_run_path(staged, lib)
        carried_plugins.append(("zr" if for_wizard else "z", 128, "/" + dest, staged))

    carried_libraries = []
    for name in sorted(libraries):
        staged = os.path.join(lib, name)
        shutil.copyfile(libraries[name], staged)
        set_run_path(staged, lib)
        carried_libraries.append(("zr" if name in wanted_by_wizard else "z", 128, "/lib/" + name,
                                  staged))

    carried_data = []
    for dest, source, for_wizard in data:
        staged = os.path.join(stage, dest)
        os.makedirs(os.path.dirname(staged), exist_ok=True)
        shutil.copyfile(source, staged)
        carried_data.append(("zr" if for_wizard else "z", 128, "/" + dest, staged))

    # The wizard goes last: Setup alone needs it.
    wizard = [e for e in entries if "o" in e[0]]
    entries = [e for e in entries if "o" not in e[0]] + carried_libraries + carried_plugins \
        + carried_data + wizard
    # What Setup unpacks for the wizard must hold everything the wizard loads: checked again
    # from the files themselves, not from the walk above.
    runtime = {os.path.basename(e[3]) for e in entries if "r" in e[0]}
    for flags, _, name, staged in entries:
        if "r" in flags and name.startswith(("/lib/", "/plugins/", "/Setup")):
            for needed in dynamic(staged)[0]:
                if not is_system(needed, system) and needed not in runtime:
                    fail(f"{name} is unpacked for the wizard but {needed} is not")
    glibc = max(oldest_glibc)
    with open(args.manifest, "w", encoding="utf-8") as f:
        f.write("# Written by setup/packing/carried_files.py: what Setup carries, in payload order.\n")
        f.write(f"clibrary\t{glibc[0]}.{glibc[1]}\n")
        for flags, chunk, name, staged in entries:
            f.write(f"file\t{flags}\t{chunk}\t{name}\t{os.path.abspath(staged)}\n")
    total = sum(os.path.getsize(e[3]) for e in entries)
    print(f"carried_files: {len(entries)} files, {total} bytes, "
          f"{len(carried_libraries)} libraries, GNU C library {glibc[0]}.{glibc[1]} or newer")


if __name__ == "__main__":
    main()
