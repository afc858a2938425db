#!/usr/bin/env bash
# Builds the Debian package and checks it as a user's machine would see it: its fields and
# dependencies, the desktop entry and AppStream metadata, the manual pages, the bash
# completion, and a mosaic made by the installed vantorel-cli. The package is unpacked into
# a scratch root (dpkg -x), never installed on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(bash scripts/package.sh "$@")
build=$(realpath "${BUILD_DIR:-build}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package-check: $*" >&2; exit 1; }

echo "package: $deb"
depends=$(dpkg-deb --field "$deb" Depends)
echo "depends: $depends"
for lib in libqt6gui6 libqt6widgets6 libzip4 libxlsxwriter libheif1 libopencv-objdetect \
           qt6-image-formats-plugins opencv-data; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib"
done
# Every dependency is known to this system's package lists.
apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log"; fail "apt cannot install the package"; }

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/vantorel usr/bin/vantorel-cli \
         usr/share/applications/org.vantorel.Vantorel.desktop \
         usr/share/metainfo/org.vantorel.Vantorel.metainfo.xml \
         usr/share/mime/packages/vantorel.xml \
         usr/share/icons/hicolor/scalable/apps/vantorel.svg \
         usr/share/icons/hicolor/48x48/apps/vantorel.png \
         usr/share/icons/hicolor/256x256/apps/vantorel.png \
         usr/share/man/man1/vantorel.1 usr/share/man/man1/vantorel-cli.1 \
         usr/share/bash-completion/completions/vantorel-cli; do
  [ -s "$root/$f" ] || fail "the package has no $f"
done
if dpkg-deb -c "$deb" | grep -E '\.(a|h)$|/include/|_test$'; then fail "build leftovers packaged"; fi

desktop-file-validate "$root/usr/share/applications/org.vantorel.Vantorel.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.vantorel.Vantorel.metainfo.xml" >/dev/null
# Manual pages: groff warnings (bad requests, escapes) fail.
for page in vantorel vantorel-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
             "$root/usr/share/man/man1/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done
bash -n "$root/usr/share/bash-completion/completions/vantorel-cli"
completion=$(bash -c 'source "$1"; COMP_WORDS=(vantorel-cli make --pattern 60_h); COMP_CWORD=3
                      cur=60_h; _vantorel_cli; printf "%s\n" "${COMPREPLY[@]}"' _ \
             "$root/usr/share/bash-completion/completions/vantorel-cli")
[ "$completion" = 60_hexagon ] || fail "completing --pattern 60_h gave: $completion"

# The installed programs, in a home of their own, away from the source and build trees.
cli=$root/usr/bin/vantorel-cli
home=$scratch/home
mkdir -p "$home"
work=$scratch/work
mkdir -p "$work"
cd "$work"
version=$(HOME=$home "$cli" --version)
echo "installed: $version"
[ "$version" = "vantorel-cli $(sed -n 's/^project(Vantorel VERSION \([0-9.]*\).*/\1/p' \
  "$OLDPWD/CMakeLists.txt")" ] || fail "unexpected version \"$version\""
HOME=$home "$root/usr/bin/vantorel" --version >/dev/null
HOME=$home "$cli" --quiet make --sample 2 --seed 1 --tiles 12x10 --out mosaic.jpg \
  --project project >make.log 2>&1 || { cat make.log; fail "make failed"; }
[ -s mosaic.jpg ] && [ -s project/Mosaic.Prj ] || fail "make wrote no mosaic"
[ -s "$home/Documents/Vantorel_S/Tilelibs/DefaultSample/imagelib.dat" ] ||
  fail "the sample library was not installed"
if grep -q "$build" make.log; then fail "the installed program refers to the build tree"; fi
echo "package-check: all good"
