#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: runs apt-get
# only when something is missing, and apt-get update only then.
set -euo pipefail

PACKAGES=(
  # build and test tools
  cmake ninja-build g++ pkg-config make libgtest-dev libbenchmark-dev clang
  # libraries
  libsdl2-dev libfreetype-dev libfontconfig-dev libturbojpeg0-dev libpng-dev
  libvorbis-dev libmpg123-dev libfluidsynth-dev timgm6mb-soundfont
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libimgui-dev
  # fonts, virtual display
  fonts-ipafont-gothic fonts-ipafont-mincho xvfb xauth
  # benchmark comparison
  lua5.4 liblua5.4-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
