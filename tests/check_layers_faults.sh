#!/usr/bin/env bash
# check_layers.sh must catch each fault it is there for: a copy of the sources gets one fault at
# a time, and the check must fail on it with its line, and pass on the copy without it.
set -u
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
expect() { # what, file, line to add, words the check must say
    local what=$1 file=$2 line=$3 said=$4
    rm -rf "$work/copy"
    mkdir -p "$work/copy/tests"
    cp -R driver formats screen image pc host "$work/copy/"
    cp tests/check_layers.sh "$work/copy/tests/"
    if [ -n "$file" ]; then
        printf '%s\n' "$line" >>"$work/copy/$file"
    fi
    out=$(bash "$work/copy/tests/check_layers.sh" 2>&1)
    status=$?
    if [ -z "$file" ]; then
        [ $status = 0 ] || { echo "the copy without a fault fails: $out"; failed=1; }
        return
    fi
    if [ $status = 0 ] || ! grep -qF "$said" <<<"$out"; then
        echo "not caught: $what (status $status): $out"
        failed=1
    fi
}
expect "no fault" "" "" ""
expect "a room that includes an earlier room" host/files/file.cpp \
    '#include "host/terminal/console.h"' "host/files may not include host/terminal"
expect "the process room that includes the files room" host/process/process.cpp \
    '#include "host/files/file.h"' "host/process may not include host/files"
expect "a POSIX header in the drawing room" host/drawing/cell_frame.cpp '#include <unistd.h>' \
    "only host/'s rooms may"
expect "a POSIX header outside host/" formats/pcx.cpp '#include <sys/stat.h>' \
    "only host/'s rooms may"
expect "the PC past pc_host.h" pc/machine.cpp '#include "host/terminal/console.h"' \
    "only through host/display/pc_host.h"
expect "a folder that includes one before it" image/image_store.cpp '#include "formats/pcx.h"' \
    "image may not include formats"
# A header left outside the rooms.
rm -rf "$work/copy"
mkdir -p "$work/copy/tests"
cp -R driver formats screen image pc host "$work/copy/"
cp tests/check_layers.sh "$work/copy/tests/"
cp host/process/memory.h "$work/copy/host/loose.h"
if out=$(bash "$work/copy/tests/check_layers.sh" 2>&1) || ! grep -qF "belongs to a room" <<<"$out"; then
    echo "not caught: a file outside the rooms: $out"
    failed=1
fi
[ $failed = 0 ] && echo "check_layers.sh catches every fault it is for"
exit $failed
