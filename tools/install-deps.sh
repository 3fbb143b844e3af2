#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Jelvane needs to build, run and test, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  liblo-dev liblo-tools libplist-dev libxcb1-dev libxcb-keysyms1-dev
  xvfb xdotool dbus dbus-x11 pulseaudio gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
  nlohmann-json3-dev imagemagick fonts-dejavu-core clang-format python3 python3-dbus python3-gi
  desktop-file-utils libxml2-utils appstream avahi-daemon avahi-utils iproute2 util-linux
  clang-14 libclang-rt-14-dev llvm cuetools
  libtag1-dev libavformat-dev libavcodec-dev libavutil-dev ffmpeg python3-mutagen
  qt6-websockets-dev qtkeychain-qt6-dev libglib2.0-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo -n)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
