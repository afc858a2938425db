#!/usr/bin/env bash
# Builds the Debian package vantorel_<version>_<arch>.deb in build/ (or $BUILD_DIR) and
# prints its path. Arguments go to the cmake configure step, as for scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
bash scripts/build.sh "$@" >/dev/null
rm -f "$build_dir"/vantorel_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$(realpath "$build_dir")"/vantorel_*.deb
