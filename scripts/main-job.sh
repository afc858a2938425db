#!/usr/bin/env bash
# The main job: build the command line program and make a mosaic from the embedded sample
# content. Usage: scripts/main-job.sh [PICTURE]   (default out/sample-mosaic.jpg in the
# checkout; a relative PICTURE is taken from the folder the job was started in). The
# project folder goes beside the picture, as sample-project/.
set -euo pipefail
out=${1:-}
if [ -n "$out" ] && [ "${out#/}" = "$out" ]; then out="$PWD/$out"; fi
cd "$(dirname "$0")/.."
out=${out:-$PWD/out/sample-mosaic.jpg}
# Only what the mosaic needs: the CLI, its libraries and the packed sample content (tests,
# benchmarks and the desktop program are the test command's business).
BUILD_TARGETS=vantorel-cli bash scripts/build.sh --log-level=NOTICE
mkdir -p "$(dirname "$out")"
build/bin/vantorel-cli make --out "$out" --project "$(dirname "$out")/sample-project"
echo "mosaic written to $out"
