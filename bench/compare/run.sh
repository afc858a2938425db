#!/usr/bin/env bash
# The side-by-side benchmark of bench/README.md: builds a corpus of 1000 photos and three
# main pictures from freely licensed pictures shipped in Debian packages, then times
# lib-add, make 56 x 56 (three main pictures), make 150 x 150, render of a saved project
# and the web page of a 30000 x 30000 one: three runs each, median wall, CPU (user +
# sys) and peak memory, plus the fidelity figure of every mosaic. Then the posters, one
# run each: a 30398 x 30398 mosaic made with and without a project folder, rendered as
# JPEG, PNG and TIFF, corrected with pick, pen and grout, and a print at 300 PPI past
# 32767 pixels as TIFF (POSTERS=0 leaves them out). Then a phone collection, one run
# each: 1000 camera-sized JPEGs (12 megapixels, about 3 MB) against their decode floor
# (libjpeg-turbo's djpeg at 1/8 on every core, measured in the same run), centre and
# smart crop, 200 HEIC photos, and four of 48 megapixels (CAMERA=0 leaves them out). Not
# part of the test suite.
#
#   bench/compare/run.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR holds bin/vantorel-cli and bin/compare_tool (default: build). WORK_DIR
# (default: /tmp/vantorel-compare) receives the packages, the corpus, the libraries and the
# pictures. CALLGRIND=1 also counts the instructions of one make 56 x 56 (slow). Needs
# root or sudo only to install `time` when /usr/bin/time is missing.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
WORK=${2:-/tmp/vantorel-compare}
CLI=$BUILD/bin/vantorel-cli
TOOL=$BUILD/bin/compare_tool
RUNS=3
for f in "$CLI" "$TOOL"; do
    [[ -x $f ]] || { echo "missing $f: build vantorel-cli and compare_tool first" >&2; exit 1; }
done
if [[ ! -x /usr/bin/time ]]; then
    SUDO=$([[ $(id -u) == 0 ]] && echo "" || echo sudo)
    $SUDO apt-get install -y time
fi

export QT_QPA_PLATFORM=offscreen
# Keep the user's own folders out of it.
export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/home/runtime
mkdir -p "$WORK" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# --- the pictures: data files of two packages, unpacked without installing them ---------
PKG=$WORK/packages
if [[ ! -d $PKG/root ]]; then
    mkdir -p "$PKG/root"
    (cd "$PKG" && apt-get download python3-skimage python3-sklearn)
    for deb in "$PKG"/*.deb; do dpkg-deb -x "$deb" "$PKG/root"; done
fi
SK=$PKG/root/usr/lib/python3/dist-packages/skimage/data
SL=$PKG/root/usr/lib/python3/dist-packages/sklearn/datasets/images
# The order decides the corpus; the first three also give the main pictures.
SOURCES=("$SK/astronaut.png" "$SL/china.jpg" "$SK/coffee.png" "$SK/chelsea.png"
         "$SL/flower.jpg" "$SK/motorcycle_left.png" "$SK/rocket.jpg" "$SK/ihc.png"
         "$SK/hubble_deep_field.jpg" "$SK/retina.jpg" "$SK/color.png")
CORPUS=$WORK/corpus
if [[ ! -f $CORPUS/main3.jpg ]]; then
    "$TOOL" corpus "$CORPUS" "${SOURCES[@]}" 2>/dev/null
fi
cat "$CORPUS"/photos/* "$CORPUS"/main*.jpg >/dev/null # warm file cache

# --- measuring -------------------------------------------------------------------------
RESULTS=$WORK/results.md
: >"$RESULTS"
median() { sort -g | sed -n "$(( (RUNS + 1) / 2 ))p"; }

# timed LABEL PREPARE_CMD -- CMD...: runs PREPARE_CMD (untimed) and CMD RUNS times; prints
# one table row with median wall, CPU and peak memory.
timed() {
    local label=$1 prepare=$2
    shift 3
    local walls=() cpus=() mems=()
    for ((r = 1; r <= RUNS; r++)); do
        eval "$prepare"
        /usr/bin/time -v -o "$WORK/time.txt" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" || {
            echo "failed: $*" >&2; cat "$WORK/err.txt" >&2; exit 1; }
        local wall user sys mem
        wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
                 for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$WORK/time.txt")
        user=$(awk -F': ' '/User time/ {print $2}' "$WORK/time.txt")
        sys=$(awk -F': ' '/System time/ {print $2}' "$WORK/time.txt")
        mem=$(awk -F': ' '/Maximum resident/ {print $2}' "$WORK/time.txt")
        walls+=("$wall")
        cpus+=("$(echo "$user + $sys" | bc)")
        mems+=("$mem")
    done
    local w c m
    w=$(printf '%s\n' "${walls[@]}" | median)
    c=$(printf '%s\n' "${cpus[@]}" | median)
    m=$(printf '%s\n' "${mems[@]}" | median)
    printf '| %s | %.2f s | %.2f s | %d MB | %s |\n' "$label" "$w" "$c" "$((m / 1024))" \
        "$(printf '%s ' "${walls[@]}")" | tee -a "$RESULTS"
}

{
    echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
    echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "Program: $(cd "$(dirname "$0")" && git rev-parse --short HEAD 2>/dev/null || echo '?')"
    echo
    echo "| case | wall (median of $RUNS) | CPU user+sys | peak memory | wall of each run |"
    echo "|---|---|---|---|---|"
} | tee -a "$RESULTS"

LIB=$WORK/library
timed "lib-create + lib-add of 1000 photos, 60 x 60 tiles (lib-add timed)" \
    'rm -rf "$LIB"; "$CLI" lib-create "$LIB" --name compare --tile 60x60 >/dev/null' \
    -- "$CLI" lib-add "$LIB" "$CORPUS/photos"

# The main pictures are 1600 x 1200; the mosaics take the centred 1200 x 1200 square.
CROP=200,0,1400,1200
declare -A FIDELITY
for m in 1 2 3; do
    out=$WORK/mosaic56-main$m.jpg
    timed "make 56 x 56, main picture $m" ':' -- "$CLI" make --main "$CORPUS/main$m.jpg" \
        --lib "$LIB" --out "$out" --seed 1 --gap 0x0 --tiles 56x56 --crop $CROP
    FIDELITY[56-$m]=$("$TOOL" fidelity "$out" "$CORPUS/main$m.jpg" $CROP 56x56)
    cp "$WORK/out.txt" "$WORK/phases56-main$m.txt"
done
out=$WORK/mosaic150-main1.jpg
timed "make 150 x 150, main picture 1" ':' -- "$CLI" make --main "$CORPUS/main1.jpg" \
    --lib "$LIB" --out "$out" --seed 1 --gap 0x0 --tiles 150x150 --crop $CROP
FIDELITY[150-1]=$("$TOOL" fidelity "$out" "$CORPUS/main1.jpg" $CROP 150x150)
cp "$WORK/out.txt" "$WORK/phases150-main1.txt"

PROJECT=$WORK/project56
rm -rf "$PROJECT"
"$CLI" make --main "$CORPUS/main1.jpg" --lib "$LIB" --out "$WORK/project56.jpg" --seed 1 \
    --gap 0x0 --tiles 56x56 --crop $CROP --project "$PROJECT" >/dev/null 2>&1
timed "render of the saved 56 x 56 project" ':' -- "$CLI" render "$PROJECT" \
    --out "$WORK/rendered56.jpg"

# A 30000 x 30000 mosaic (200 x 200 cells of 150 pixels) as a zoomable web page: a Deep Zoom
# pyramid of about 19 000 tiles drawn band by band. The project is made first, untimed.
BIG=$WORK/project200
rm -rf "$BIG" "$WORK/web200"
"$CLI" make --main "$CORPUS/main1.jpg" --lib "$LIB" --out "$WORK/project200.jpg" --seed 1 \
    --gap 0x0 --tiles 200x200 --tile-size 150x150 --crop $CROP --project "$BIG" >/dev/null 2>&1
timed "web of the saved 200 x 200 project, 30000 x 30000" 'rm -rf "$WORK/web200"' -- \
    "$CLI" web "$BIG" --out "$WORK/web200"
rm -f "$WORK/project200.jpg"

if [[ ${POSTERS:-1} == 1 ]]; then
    # One run each: every case takes seconds to minutes and measures memory above all.
    RUNS=1
    POSTER=$WORK/poster
    BIG=(--main "$CORPUS/main1.jpg" --lib "$LIB" --seed 1 --tiles 200x200 --tile-size 150x150
         --crop $CROP)
    timed "make 200 x 200 tiles of 150 px (30398 x 30398), JPEG" ':' -- "$CLI" make "${BIG[@]}" \
        --out "$WORK/poster.jpg"
    timed "the same with --project" 'rm -rf "$POSTER"' -- "$CLI" make "${BIG[@]}" \
        --out "$WORK/poster.jpg" --project "$POSTER"
    for ext in jpg png tif; do
        timed "render of that project, ${ext^^}" ':' -- "$CLI" render "$POSTER" \
            --out "$WORK/poster-render.$ext"
    done
    timed "pick on that project, no --out" ':' -- "$CLI" pick "$POSTER" --cell 10,10 --candidate 1
    timed "pen on that project, no --out" ':' -- "$CLI" pen "$POSTER" --tile 3 --cells 1,1
    timed "grout on that project, no --out" ':' -- "$CLI" grout "$POSTER" 203040
    timed "pen --out on that project (JPEG)" ':' -- "$CLI" pen "$POSTER" --tile 4 --cells 2,2 \
        --out "$WORK/poster-pen.jpg"
    # 200 tiles of 0.84 inch at 300 PPI: 50400 pixels a side, past JPEG's limit.
    timed "make 200 x 200 tiles of 0.84 inch at 300 PPI (50400 x 50400), TIFF" ':' -- "$CLI" \
        make --main "$CORPUS/main1.jpg" --lib "$LIB" --seed 1 --tiles 200x200 --crop $CROP \
        --unit inch --ppi 300 --tile-size 0.84x0.84 --gap 0x0 --out "$WORK/poster50k.tif"
fi

if [[ ${CAMERA:-1} == 1 ]]; then
    RUNS=1
    CAM=$WORK/camera
    if [[ ! -f $CAM/jpeg/camera0999.jpg ]]; then
        "$TOOL" camera "$CAM/jpeg" 1000 "${SOURCES[@]}"
    fi
    # Phones store a thumbnail; 20 photos encoded by libheif's own tool, each ten times
    # under another name (the timings keep duplicates).
    if [[ ! -f $CAM/heic/photo199.heic ]]; then
        mkdir -p "$CAM/heic" "$CAM/heic-whole"
        for ((i = 0; i < 20; i++)); do
            src=$(printf '%s/jpeg/camera%04d.jpg' "$CAM" "$i")
            heif-enc -q 50 -t 320 -o "$CAM/unique$i.heic" "$src" >/dev/null
            heif-enc -q 50 -o "$CAM/heic-whole/whole$i.heic" "$src" >/dev/null
            for ((c = 0; c < 10; c++)); do
                cp "$CAM/unique$i.heic" "$(printf '%s/heic/photo%03d.heic' "$CAM" $((i * 10 + c)))"
            done
        done
    fi
    # Four copies of a 48-megapixel HEIC without a thumbnail: decoded whole, within the
    # memory budget.
    if [[ ! -f $CAM/heic-48mp/big3.heic ]]; then
        mkdir -p "$CAM/heic-48mp"
        "$CLI" make --sample 1 --tiles 100x75 --tile-size 80x80 --gap 0x0 --seed 3 \
            --out "$CAM/big48.jpg" >/dev/null 2>&1
        heif-enc -q 50 -o "$CAM/heic-48mp/big0.heic" "$CAM/big48.jpg" >/dev/null
        for ((c = 1; c < 4; c++)); do cp "$CAM/heic-48mp/big0.heic" "$CAM/heic-48mp/big$c.heic"; done
    fi
    cat "$CAM"/jpeg/* "$CAM"/heic/* "$CAM"/heic-48mp/* >/dev/null # warm file cache
    CORES=$(nproc)
    timed "decode floor: djpeg -scale 1/8 of the 1000 camera JPEGs, $CORES processes" ':' -- \
        bash -c "ls '$CAM'/jpeg/*.jpg | xargs -P$CORES -n1 djpeg -scale 1/8 -outfile /dev/null"
    CAMLIB=$WORK/camera-library
    for crop in centre smart; do
        timed "lib-add of the 1000 camera JPEGs, 60 x 60 tiles, --crop $crop" \
            'rm -rf "$CAMLIB"; "$CLI" lib-create "$CAMLIB" --name camera --tile 60x60 >/dev/null' \
            -- "$CLI" lib-add "$CAMLIB" "$CAM/jpeg" --keep-duplicates --crop $crop
    done
    timed "lib-add of 200 HEIC photos with thumbnails, 60 x 60 tiles" \
        'rm -rf "$CAMLIB"; "$CLI" lib-create "$CAMLIB" --name camera --tile 60x60 >/dev/null' \
        -- "$CLI" lib-add "$CAMLIB" "$CAM/heic" --keep-duplicates
    timed "lib-add of 20 HEIC photos without thumbnails (whole decode)" \
        'rm -rf "$CAMLIB"; "$CLI" lib-create "$CAMLIB" --name camera --tile 60x60 >/dev/null' \
        -- "$CLI" lib-add "$CAMLIB" "$CAM/heic-whole" --keep-duplicates
    timed "lib-add of 4 HEIC photos of 48 megapixels without thumbnails" \
        'rm -rf "$CAMLIB"; "$CLI" lib-create "$CAMLIB" --name camera --tile 60x60 >/dev/null' \
        -- "$CLI" lib-add "$CAMLIB" "$CAM/heic-48mp" --keep-duplicates
fi

{
    echo
    echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo
    echo "Fidelity (mean CIE76 difference per cell, colours averaged in linear light):"
    echo
    echo "| mosaic | fidelity |"
    echo "|---|---|"
    for m in 1 2 3; do echo "| 56 x 56, main picture $m | ${FIDELITY[56-$m]} |"; done
    echo "| 150 x 150, main picture 1 | ${FIDELITY[150-1]} |"
    echo
    echo "Phase lines of the last make 56 x 56 (main picture 1) and 150 x 150 run:"
    echo
    echo '```'
    cat "$WORK/phases56-main1.txt"
    echo '---'
    cat "$WORK/phases150-main1.txt"
    echo '```'
} | tee -a "$RESULTS"

if [[ ${CALLGRIND:-0} == 1 ]]; then
    valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind.out" "$CLI" make \
        --main "$CORPUS/main1.jpg" --lib "$LIB" --out "$WORK/callgrind.jpg" --seed 1 \
        --gap 0x0 --tiles 56x56 --crop $CROP >/dev/null 2>"$WORK/callgrind.err"
    echo | tee -a "$RESULTS"
    echo "Instructions of make 56 x 56 (callgrind, all threads): $(grep -m1 -o 'refs: *[0-9,]*' \
        "$WORK/callgrind.err" | tr -s ' ')" | tee -a "$RESULTS"
fi
echo "results in $RESULTS"
