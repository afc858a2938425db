#!/usr/bin/env bash
# Installs the packages (when missing), configures and builds into build/ (or $BUILD_DIR).
# Arguments go to the cmake configure step. BUILD_TARGETS, when set, names the only targets
# to build (space-separated); by default everything is built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@"
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}"
