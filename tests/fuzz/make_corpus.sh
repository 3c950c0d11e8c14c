#!/bin/sh
# Remakes the fuzz seeds in corpus/pcx, corpus/bmp and corpus/printshop beside this script: small
# valid files of every form each reader takes.
#
#   tests/fuzz/make_corpus.sh [build folder]     (default build; it must hold quillet)
#
#   ours-*     written by Quillet itself from pictures that make_corpus.py draws, and from the
#              samples
#   made-*     coded by make_corpus.py: the forms Quillet's writers never make
#   the rest   bitmaps made by other programs, copied from tests/fixtures/bmp
# Needs python3 only.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
quillet=$build/quillet
[ -x "$quillet" ] || { echo "no $quillet: build it first" >&2; exit 2; }
corpus=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src" "$work/pcx" "$work/bmp" "$work/printshop"
python3 "$here/make_corpus.py" sources "$work/src"
python3 "$here/make_corpus.py" made "$work"

# Quillet's own writers. Its status is that of the whole run, so the files are checked instead.
cd "$work"
run() { "$quillet" "$@" </dev/null >/dev/null || true; }
run 'src/*.pcx' 'pcx/ours-*.pcx'
run "$root/samples/BUNNY.PCX" pcx/ours-bunny.pcx
run "$root/samples/TREE.PCX" pcx/ours-tree.pcx
run 'src/*.pcx' 'bmp/ours-*.bmp'
run src/mono48x40.pcx printshop/ours-mono48x40.png
run src/mono96x52.pcx printshop/ours-mono96x52.png
run src/colour48x40.pcx printshop/ours-colour48x40.cng
rm -f printshop/*.pnm # the name files beside the graphics are no graphics
for f in mono13x10 mono100x3 two21x6 three30x5 four37x9 four64x16 mono48x40 colour48x40 \
    mono96x52; do
    [ -s "pcx/ours-$f.pcx" ] && [ -s "bmp/ours-$f.bmp" ] ||
        { echo "quillet did not convert $f" >&2; exit 1; }
done
for f in pcx/ours-bunny.pcx pcx/ours-tree.pcx printshop/ours-mono48x40.png \
    printshop/ours-mono96x52.png printshop/ours-colour48x40.cng; do
    [ -s "$f" ] || { echo "quillet did not write $f" >&2; exit 1; }
done

# Bitmaps of other programs: run-length coded by GIMP, 124-byte headers from ImageMagick.
for f in gimp_flat16_rle4 gimp_stripes7_rle4 gimp_mono im_mono_v5 im_flat16_v5 im_stripes7 \
    pil_mono_bw; do
    cp "$root/tests/fixtures/bmp/$f.bmp" "bmp/$(echo "$f" | tr _ -).bmp"
done

for d in pcx bmp printshop; do
    mkdir -p "$corpus/$d"
    rm -f "$corpus/$d"/*
    cp "$d"/* "$corpus/$d/"
done
ls -l "$corpus"/pcx "$corpus"/bmp "$corpus"/printshop | awk 'NF > 5 { n++; s += $5 } END {
    printf "%d seeds, %d bytes\n", n, s }'
