#!/usr/bin/env bash
# The README's first command where none of the libraries of pictures of today is installed, as
# a build that leaves each of them out stands for: it builds, converts the samples, and refuses
# a source of each such kind with the reason that names the package to install.
# Usage: tests/check_without_libraries.sh BUILD_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-without-libraries}
cmake -S . -B "$build" -DQUILLET_WITH_PNG=OFF -DQUILLET_WITH_GIF=OFF -DQUILLET_WITH_JPEG=OFF \
  -DQUILLET_WITH_WEBP=OFF -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF >/dev/null
cmake --build "$build" -j4 --target quillet >/dev/null
out="$build/out"
rm -rf "$out" && mkdir -p "$out"
samples="$PWD/samples"
(cd "$out" && ../quillet "$samples/*.PCX" '*.BMP' </dev/null >run.txt)
ls "$out"/*.bmp >/dev/null
# A source of each kind, beginning as such a file begins.
printf '\211PNG\r\n\032\n' >"$out/a.png"
printf 'GIF89a' >"$out/b.gif"
printf '\377\330\377' >"$out/c.jpg"
printf 'RIFF\0\0\0\0WEBP' >"$out/d.webp"
faults=0
expect() {
  local source=$1 line=$2 got
  got=$(cd "$out" && ../quillet --display=none "$source" x.bmp </dev/null || true)
  if ! grep -qF "$line" <<<"$got"; then
    echo "$source: expected \"$line\", got:"
    echo "$got"
    faults=1
  fi
}
expect a.png "a.png could not be read: Quillet was built without Portable Network Graphics support: install libspng-dev and build again"
expect b.gif "b.gif could not be read: Quillet was built without GIF support: install libgif-dev and build again"
expect c.jpg "c.jpg could not be read: Quillet was built without JPEG support: install libjpeg62-turbo-dev and build again"
expect d.webp "d.webp could not be read: Quillet was built without WebP support: install libwebp-dev and build again"
[ $faults = 0 ] && echo "without the picture libraries: the samples convert, and each kind says what to install"
exit $faults
