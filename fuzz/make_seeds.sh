#!/usr/bin/env bash
# Seed corpora and a dictionary for the fuzz targets, made from the program's own content:
# its stock patterns, a library and a project written by vantorel-cli, small pictures, zip
# packages of those files. Usage: fuzz/make_seeds.sh VANTOREL_CLI OUT_DIR
# OUT_DIR receives corpus/<target>/, <target>.dict and project/ (the folder
# fuzz_open_project opens). Committed regression inputs in fuzz/regressions/<target>/ are
# added to the corpora.
set -euo pipefail
cli=$(realpath "$1")
out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
rm -rf "$out"
for t in tilelib project pattern archive_entries archive main_image open_project photo_reader; do mkdir -p "$out/corpus/fuzz_$t"; done

"$cli" install-content >/dev/null
mapfile -t pats < <(find "$HOME" -name '*.pat' | sort)
[ ${#pats[@]} -gt 0 ] || { echo "error: no stock patterns installed" >&2; exit 1; }
cp "${pats[@]}" "$out/corpus/fuzz_pattern/"

# A three-tile library of tiny tiles, from pictures the program draws itself.
photos="$work/photos"; mkdir -p "$photos"
for n in 1 2 3; do
  "$cli" make --sample "$n" --tiles 5x5 --tile-size 4x4 --seed 1 --out "$photos/p$n.png" >/dev/null 2>&1
done
"$cli" lib-create "$work/lib" --name seeds --tile 16x12 --dpi 100 >/dev/null
"$cli" lib-add "$work/lib" "$photos"/p1.png "$photos"/p2.png "$photos"/p3.png >/dev/null 2>&1
# The fixed layout: header 800 bytes, then 32556 per tile; a file needs no more than that.
head -c $((800 + 3 * 32556)) "$work/lib/imagelib.dat" > "$out/corpus/fuzz_tilelib/three_tiles.dat"
head -c 800 "$work/lib/imagelib.dat" > "$out/corpus/fuzz_tilelib/header_only.dat"

# Projects drawn with that library: a square grid and a staggered pattern.
"$cli" make --sample 2 --lib "$work/lib" --tiles 6x5 --tile-size 8x8 --seed 2 \
  --out "$work/grid.jpg" --project "$out/project" >/dev/null 2>&1
hex=$(printf '%s\n' "${pats[@]}" | grep -m1 hexagon || true)
if [ -n "$hex" ]; then
  "$cli" make --sample 3 --lib "$work/lib" --tiles 6x6 --tile-size 8x8 --seed 3 --pattern "$hex" \
    --out "$work/hex.jpg" --project "$work/hexproject" >/dev/null 2>&1
  cp "$work/hexproject/Mosaic.Prj" "$out/corpus/fuzz_project/hexagon.prj"
fi
cp "$out/project/Mosaic.Prj" "$out/corpus/fuzz_project/grid.prj"
cp "$out/corpus/fuzz_project/"*.prj "$out/corpus/fuzz_open_project/"

# Main images in the formats a user brings; the last two bytes pick the mosaic size.
for ext in png jpg bmp tif; do
  "$cli" make --sample 1 --tiles 6x5 --tile-size 4x4 --seed 4 --out "$work/main.$ext" >/dev/null 2>&1
  { cat "$work/main.$ext"; printf '\x50\x30'; } > "$out/corpus/fuzz_main_image/main_$ext"
done

# Photos for the reader: the same picture as PNG, JPEG, HEIC and AVIF (heif-enc; one HEIC
# with a thumbnail, so the reduced path runs); the last byte asks for a reduced size.
for ext in png jpg; do
  "$cli" make --sample 2 --tiles 6x5 --tile-size 4x4 --seed 5 --out "$work/photo.$ext" >/dev/null 2>&1
done
if command -v heif-enc >/dev/null; then
  heif-enc -q 50 "$work/photo.png" -o "$work/photo.heic" >/dev/null 2>&1 || true
  heif-enc -q 50 -t 16 "$work/photo.png" -o "$work/thumb.heic" >/dev/null 2>&1 || true
  heif-enc -q 50 "$work/photo.png" -o "$work/photo.avif" >/dev/null 2>&1 || true
fi
for f in "$work"/photo.png "$work"/photo.jpg "$work"/photo.heic "$work"/thumb.heic "$work"/photo.avif; do
  [ -s "$f" ] || continue
  { cat "$f"; printf '\x10'; } > "$out/corpus/fuzz_photo_reader/$(basename "$f")"
done

# Zip packages as the content installer unpacks them.
python3 - "$out/corpus/fuzz_archive" "${pats[0]}" "$photos/p1.png" <<'PY'
import sys, zipfile, os
out, pat, png = sys.argv[1:4]
def make(name, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(os.path.join(out, name), 'w', method) as z:
        for arc, data in entries:
            z.writestr(arc, data)
pdata, idata = open(pat, 'rb').read(), open(png, 'rb').read()
make('patterns.zip', [('60_hexagon.pat', pdata), ('60_hexagon.pat.jpg', idata[:200])])
make('library.zip', [('lib/', b''), ('lib/imagelib.dat', pdata[:64]), ('lib/ready/a.png', idata)])
make('stored.zip', [('a/b/c.txt', b'x' * 40)], zipfile.ZIP_STORED)
PY
cp "$out/corpus/fuzz_archive/"* "$out/corpus/fuzz_archive_entries/"

# The record-based targets take the compact form (fuzz/fuzz_input.h): the header, then
# each record's leading bytes.
python3 - "$out/corpus" <<'PY'
import sys, os, glob
root = sys.argv[1]
def compact(path, header, record, keep):
    data = open(path, 'rb').read()
    body = data[header:]
    recs = [body[i:i + record] for i in range(0, len(body), record)]
    out = data[:header] + b''.join(r[:keep] for r in recs if len(r) == record)
    open(path, 'wb').write(out)
for f in glob.glob(os.path.join(root, 'fuzz_tilelib', '*')):
    compact(f, 800, 32556, 300)
for f in glob.glob(os.path.join(root, 'fuzz_project', '*')):
    compact(f, 3440, 2664, 204)
PY

# Committed regression inputs join the corpora.
for d in "$here"/regressions/*/; do
  [ -d "$d" ] || continue
  t=$(basename "$d")
  [ -d "$out/corpus/$t" ] && cp "$d"* "$out/corpus/$t/" 2>/dev/null || true
done

# Dictionaries: the layouts' own values, little-endian as the files hold them.
python3 - "$out" <<'PY'
import struct, sys, os
out = sys.argv[1]
def esc(b): return ''.join('\\x%02x' % c for c in b)
def write(name, entries):
    with open(os.path.join(out, name + '.dict'), 'w') as f:
        for i, e in enumerate(entries):
            f.write('kw%d="%s"\n' % (i, esc(e)))
ints = [0, 1, 2, 3, 8, 9, 10, 20, 30, 32, 40, 41, 42, 60, 61, 80, 199, 200, 201, 1999, 2049, 2050,
        10001, 10002, 0x7fffffff, -1, -2]
i32 = [struct.pack('<i', v) for v in ints]
f32 = [struct.pack('<f', v) for v in (0.0, 0.5, 1.0, 2.0, 16.0, 17.0, -1.0, float('nan'), float('inf'))]
f64 = [struct.pack('<d', v) for v in (0.0, 0.5, 1.0, 2.0, 16.0, 1e300, -1.0, float('nan'), float('inf'))]
names = [b'..', b'../', b'..\\', b'/', b'\\', b'C:', b'\x0a../../evil.jpg', b'ready', b'source', b'.jpg']
write('fuzz_tilelib', i32 + f32 + names)
write('fuzz_project', i32 + f32 + f64)
write('fuzz_open_project', i32 + f32 + f64)
write('fuzz_pattern', i32 + f32 + f64)
archive = [b'PK\x03\x04', b'PK\x01\x02', b'PK\x05\x06', b'PK\x06\x06', b'PK\x06\x07',
           b'../', b'..\\', b'/', b'C:/', b'\x00', b'lib/', b'ready/']
write('fuzz_archive', archive)
write('fuzz_archive_entries', archive)
write('fuzz_main_image', [b'\x89PNG\r\n\x1a\n', b'IHDR', b'IDAT', b'IEND', b'\xff\xd8\xff', b'\xff\xc0',
                          b'\xff\xda', b'Exif\x00\x00', b'BM', b'II*\x00', b'MM\x00*', b'GIF89a',
                          struct.pack('>I', 60000), struct.pack('>I', 0x7fffffff)])
write('fuzz_photo_reader', [b'ftyp', b'heic', b'mif1', b'avif', b'meta', b'hdlr', b'pict', b'pitm',
                            b'iloc', b'iinf', b'infe', b'iprp', b'ipco', b'ipma', b'ispe', b'irot',
                            b'imir', b'hvcC', b'av1C', b'thmb', b'iref', b'mdat', b'RIFF', b'WEBP',
                            b'VP8 ', b'VP8L', b'\xff\xd8\xff', struct.pack('>I', 60000)])
PY
echo "seeds: $(find "$out/corpus" -type f | wc -l) files in $out/corpus"
