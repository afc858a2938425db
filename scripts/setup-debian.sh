#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Vantorel needs.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libjpeg-dev libpng-dev libtiff-dev
  libgl-dev libxkbcommon-dev
  libzip-dev zlib1g-dev libxlsxwriter-dev
  libheif-dev libheif-examples libopencv-objdetect-dev opencv-data
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  xvfb xauth ccache
  clang libclang-rt-14-dev python3
  libicu-dev
  dpkg-dev file appstream desktop-file-utils man-db
  poppler-utils
)
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
