#!/usr/bin/env bash
# Pictures of the desktop program's windows in a typical state, one PNG per window:
#   scripts/screenshots.sh [OUTDIR]      (default out/screenshots)
# Needs a build (build/bin/vantorel, build/bin/vantorel-cli) and xvfb-run. Runs in a
# scratch home folder, so the first-start installation happens there and nothing of yours
# is touched; the main window shows a project made by vantorel-cli.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-out/screenshots}"
bin="${VANTOREL_BIN:-$here/build/bin}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR
mkdir -p "$HOME"
"$bin/vantorel-cli" make --sample 1 --seed 1 --out "$scratch/mosaic.jpg" \
  --project "$scratch/project" > "$scratch/make.log" 2>&1 || { cat "$scratch/make.log"; exit 1; }
xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$bin/vantorel" --seed 1 --screenshots "$out" "$scratch/project/Mosaic.Prj"
