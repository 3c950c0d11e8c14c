#!/usr/bin/env bash
# The README's commands for pictures from other programs and for many directories at once, run
# as the README writes them: every picture they bring in is read completely, every one they take
# out is a Portable Network Graphics file of the bitmap's size, every directory is converted.
# A command whose tools are missing is passed over; with none left, the test is skipped (77).
set -u
quillet="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
root="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$quillet" "$work/bin/quillet"
export PATH="$work/bin:$PATH"

have_imagemagick() { command -v identify >/dev/null && convert -version 2>/dev/null | grep -q ImageMagick; }
have_netpbm() {
    for tool in anytopnm pamscale pnmquant pamditherbw pamtopnm ppmtobmp bmptopnm pnmtopng \
        pngtopnm pamfile pnmtojpeg file; do
        command -v "$tool" >/dev/null || return 1
    done
}

# The commands of the README's section on other programs, one a line, from its sh blocks.
commands() {
    awk '/^## Pictures from other programs/ { on = 1; next }
         /^## / { on = 0 }
         on && /^```sh/ { code = 1; next }
         on && /^```/ { code = 0 }
         on && code && NF' "$root/README.md"
}

# A fresh directory for one command: a photograph of many colours, a bitmap Quillet wrote, and a
# tree of directories of PCX pictures.
setup() {
    rm -rf "$work/run"
    mkdir -p "$work/run/clipart/animals" "$work/run/clipart/plants/trees"
    cd "$work/run" || exit 1
    awk 'BEGIN { print "P3 160 120 255"
                 for (y = 0; y < 120; y++) for (x = 0; x < 160; x++)
                     print int(x * 255 / 159), int(y * 255 / 119), int((x + y) * 255 / 278) }' \
        >photo.ppm
    if have_imagemagick; then convert photo.ppm photo.jpg; else pnmtojpeg photo.ppm >photo.jpg; fi
    rm photo.ppm
    quillet "$root/samples/BUNNY.PCX" BUNNY.bmp </dev/null >/dev/null || fail "no BUNNY.bmp"
    cp "$root/samples/BUNNY.PCX" "$root/samples/TREE.PCX" clipart/animals/
    cp "$root/samples/TREE.PCX" clipart/plants/trees/
}

fail() {
    echo "FAILED: $command: $*"
    exit 1
}

# The size of a picture, as the other program's own tools tell it.
size_of() {
    if have_imagemagick; then identify -format '%wx%h' "$1"; else
        anytopnm "$1" 2>/dev/null | pamfile | sed -E 's/.* ([0-9]+) by ([0-9]+).*/\1x\2/'
    fi
}

ran=0
while IFS= read -r command; do
    case "$command" in
    convert*) have_imagemagick || { echo "skipped, no ImageMagick: $command"; continue; } ;;
    anytopnm* | bmptopnm*) have_netpbm || { echo "skipped, no netpbm: $command"; continue; } ;;
    esac
    setup
    sh -c "$command" </dev/null >/dev/null 2>"$work/errors" || fail "$(cat "$work/errors")"
    case "$command" in
    *PHOTO.BMP*)
        out=$(quillet PHOTO.BMP PHOTO.PCX </dev/null) || fail "Quillet did not take it: $out"
        case "$out" in *$'\nPHOTO.BMP read\n'*) ;; *) fail "not read completely: $out" ;; esac
        ;;
    *bunny-picture.png*)
        [ "$(head -c 8 bunny-picture.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
            fail "no Portable Network Graphics file"
        [ "$(size_of bunny-picture.png)" = "$(size_of BUNNY.bmp)" ] || fail "another size"
        ;;
    *xargs*)
        for dir in clipart/animals clipart/plants/trees; do
            for pcx in "$dir"/*.PCX; do
                [ -f "${pcx%.PCX}.bmp" ] || fail "${pcx%.PCX}.bmp was not made"
            done
        done
        ;;
    *) fail "a command this test does not know how to check" ;;
    esac
    echo "ok: $command"
    ran=$((ran + 1))
done < <(commands)

[ "$ran" -gt 0 ] || { echo "no command could be run"; exit 77; }
echo "$ran commands of the README ran as written"
