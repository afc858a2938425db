#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Vantorel needs, and the
# web page viewer (an npm package, pinned in resources/web) that web exports carry.
set -euo pipefail
cd "$(dirname "$0")/.."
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
  chromium
)
# Debian's npm comes with Debian's nodejs; a Node.js from elsewhere (it brings its own npm)
# is kept, since installing Debian's npm over it would remove it.
if ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi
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

# The viewer at the version package-lock.json pins, into a folder git ignores; npm is asked
# only when that version is not there yet, so later builds work offline.
web=resources/web
pinned=$(node -p "require('./$web/package-lock.json').packages['node_modules/openseadragon'].version")
installed=$(node -p "try { require('./$web/node_modules/openseadragon/package.json').version } catch (e) { '' }")
if [ "$installed" != "$pinned" ]; then
  (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
