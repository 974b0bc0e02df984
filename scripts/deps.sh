#!/usr/bin/env bash
# Installs every build, run and test dependency from Debian's packages. Safe to run again.
# Real package names only: a virtual or transitional name never reads as installed, and the
# package lists would then be updated on every run.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format clang-tidy libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev
  libssl-dev openssl libgmime-3.0-dev libcanberra-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  xvfb xauth trayer xdotool x11-utils imagemagick fonts-dejavu-core
  xfwm4 xfce4-panel xfconf dbus-daemon
  dovecot-imapd python3
  sway xwayland grim dunst dbus-bin qt6-wayland
  kwin-x11 plasma-workspace plasma-desktop x11-xserver-utils
  gnome-shell gnome-shell-extension-appindicator gjs
  pulseaudio pulseaudio-utils libcanberra-pulse sound-theme-freedesktop
  qt6-translations-l10n gnome-keyring gcr
  debootstrap zstd libzstd-dev patchelf
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# No fsync per unpacked file: the desktops for the end-to-end run are hundreds of packages.
$SUDO apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--force-unsafe-io \
  "${missing[@]}" >/dev/null
