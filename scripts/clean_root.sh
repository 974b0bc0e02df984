#!/usr/bin/env bash
# A clean Debian root, as a desktop has it before our installer ever ran: the minimal base system
# and the client libraries every desktop carries (X11 and Wayland, fontconfig and FreeType with
# one font, D-Bus, GLib, OpenGL and EGL, a sound client), and none of what we ship (Qt, GMime,
# libsecret, libcanberra, and OpenSSL 3 where the base system can do without it: bookworm). One
# ordinary user, anna (uid 1000), lives in it.
#   scripts/clean_root.sh DIR SUITE        (SUITE: bookworm or trixie; needs root)
# The root is made once per suite and package list and kept as a tarball in the build folder
# (QM_CLEAN_ROOT_CACHE, else $QM_BUILD_DIR/clean-roots); later runs unpack it into DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:?usage: clean_root.sh DIR SUITE}"
suite="${2:?usage: clean_root.sh DIR SUITE}"
cache="${QM_CLEAN_ROOT_CACHE:-${QM_BUILD_DIR:-$root/build}/clean-roots}"
mirror="http://deb.debian.org/debian"
export PATH="$PATH:/usr/sbin:/sbin"

say() { echo "clean-root: $*"; }
since() { awk -v from="$1" -v now="$(date +%s.%N)" 'BEGIN { printf "%.1f", now - from }'; }
fail() {
  echo "clean-root: FAILED: $*" >&2
  exit 1
}

# What a stock desktop has besides the base system. GLib took its time64 name in trixie.
packages=(libx11-6 libxcb1 libxkbcommon0 libwayland-client0 fontconfig fonts-dejavu-core
  dbus libgl1 libegl1 libpulse0)
case "$suite" in
  bookworm) packages+=(libglib2.0-0) ;;
  trixie) packages+=(libglib2.0-0t64) ;;
  *) fail "unknown suite $suite (bookworm or trixie)" ;;
esac
user=anna
uid=1000

[ "$(id -u)" -eq 0 ] || fail "making a root needs root"
[ ! -e "$dir" ] || [ -z "$(ls -A "$dir")" ] || fail "$dir is not empty"

# The key names the recipe: the suite, the package list, the user, how the root is made.
key="$(echo "$suite ${packages[*]} $user:$uid debootstrap-minbase" | sha256sum | cut -c1-12)"
tarball="$cache/$suite-$key.tar.zst"

# The installed packages whose names match, and the installed packages that depend on them.
packages_and_users() { # pattern
  local names users
  names="$(chroot "$dir" dpkg-query -W -f='${Package}\n' | grep -E "^($1)" | tr '\n' ' ')"
  [ -n "$names" ] || return 0
  users="$(chroot "$dir" dpkg-query -W -f='${Package} ${Pre-Depends} ${Depends}\n' |
    awk -v p="^($1)" '$1 !~ p { for (i = 2; i <= NF; i++) if ($i ~ p) { print $1; break } }' |
    sort -u | tr '\n' ' ')"
  echo "${names% } (needed by ${users% })"
}

# None of ours may be there already, or the test would prove nothing. Two exceptions, said aloud:
# trixie's coreutils and apt need OpenSSL 3, so every trixie system has it; Mesa brings ICU
# (through LLVM and libxml2) on bookworm.
check_clean() {
  local names=(-name 'libQt6*' -o -name 'libgmime-3.0.so*' -o -name 'libsecret-1.so*'
    -o -name 'libcanberra.so*')
  [ "$suite" = trixie ] || names+=(-o -name 'libssl.so.3*' -o -name 'libcrypto.so.3*')
  local found
  found="$(find "$dir" -xdev \( "${names[@]}" \) -printf '/%P\n')"
  [ -z "$found" ] || fail "the $suite root has libraries we ship:"$'\n'"$found"
  local ssl icu
  ssl="$(packages_and_users 'libssl3')"
  icu="$(packages_and_users 'libicu[0-9]')"
  [ -z "$ssl" ] || say "$suite root has OpenSSL 3: $ssl"
  [ -z "$icu" ] || say "$suite root has ICU: $icu"
}

if [ -f "$tarball" ]; then
  start=$(date +%s.%N)
  mkdir -p "$dir"
  tar --zstd -xpf "$tarball" -C "$dir" --numeric-owner
  check_clean
  say "$suite root from the cache in $(since "$start") s ($tarball)"
  exit 0
fi

start=$(date +%s.%N)
mkdir -p "$cache"
# debootstrap installs no Recommends: only what the packages need comes in.
command -v debootstrap >/dev/null ||
  fail "debootstrap is not installed (scripts/deps.sh installs it)"
made_log="$cache/$suite-debootstrap.log"
include="$(IFS=, && echo "${packages[*]}")"
# A second try after a failure: a mirror's hiccup should not fail the run. What the first try
# left (and any file system it left mounted) goes first, without crossing into another one.
for try in 1 2; do
  debootstrap --variant=minbase --include="$include" "$suite" "$dir" "$mirror" >"$made_log" 2>&1 &&
    break
  tail -n 20 "$made_log" >&2
  [ "$try" = 1 ] || fail "debootstrap could not make the $suite root (the whole log: $made_log)"
  say "debootstrap failed; trying once more"
  for mounted in proc sys dev/pts dev; do
    umount -R "$dir/$mounted" 2>/dev/null || true
  done
  find "$dir" -xdev -mindepth 1 -delete
done
check_clean
chroot "$dir" useradd --create-home --uid "$uid" --user-group --shell /bin/bash "$user"
made=$(date +%s.%N)
tar --zstd -cpf "$tarball.part" -C "$dir" --numeric-owner .
mv "$tarball.part" "$tarball"
# Earlier recipes of this suite are of no further use.
find "$cache" -name "$suite-*.tar.zst" ! -name "$(basename "$tarball")" -delete
installed="$(chroot "$dir" dpkg-query -W -f='.\n' | wc -l)"
say "$suite root made in $(awk -v a="$start" -v b="$made" 'BEGIN { printf "%.1f", b - a }') s" \
  "(debootstrap; ${#packages[@]} packages asked for, $installed installed)"
say "$suite root cached in $(since "$made") s as $tarball ($(du -h "$tarball" | cut -f1))"
