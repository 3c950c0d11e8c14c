#!/usr/bin/env bash
# The program's folders and the way their includes point: a file may include its own folder and
# the folders after it in this order, never one before it. host/ is cut into rooms in the same
# way, each in a folder of its own with one job, and its includes point one way too:
#   display   the PC's window on the host: pc_host, the presenter, the card's choice
#   drawing   the card's screen as the terminal takes it: placement, cells, sixel, kitty
#   terminal  the terminal's settings, standard input's one owner, keys, queries, the console
#   files     names, directory search, files, the thread that puts targets in place
#   process   start-up, the exit steps, the one hold of exits, pauses, memory, loaded libraries
# The virtual PC reaches the host only through host/display/pc_host.h. Headers of the POSIX
# system are for host/'s rooms alone, and not for drawing, which works on memory only. Every
# header of a room begins with a comment that says what it is for.
set -u
cd "$(dirname "$0")/.."
order=(driver formats screen image pc host)
rooms=(display drawing terminal files process)
posix='unistd\.h|fcntl\.h|sys/|termios\.h|poll\.h|dirent\.h|time\.h|signal\.h|pthread\.h|pwd\.h|grp\.h|malloc\.h|dlfcn\.h|spawn\.h|sched\.h|glob\.h|fnmatch\.h|netinet/|arpa/|netdb\.h'
faults=0
rank() { # the place of $1 in the list that follows it, or -1
    local want=$1 i=0
    shift
    for name in "$@"; do
        [ "$name" = "$want" ] && { echo "$i"; return; }
        i=$((i + 1))
    done
    echo -1
}
fault() {
    echo "$1"
    faults=1
}
for file in host/*; do
    [ -d "$file" ] || fault "$file: every file of host/ belongs to a room"
    [ -d "$file" ] && [ "$(rank "${file#host/}" "${rooms[@]}")" -lt 0 ] &&
        fault "$file: no such room (rooms: ${rooms[*]})"
done
for folder in "${order[@]}"; do
    mine=$(rank "$folder" "${order[@]}")
    for file in "$folder"/*.cpp "$folder"/*.h "$folder"/*/*.cpp "$folder"/*/*.h; do
        [ -e "$file" ] || continue
        room=""
        if [ "$folder" = host ]; then
            room=${file#host/}
            room=${room%%/*}
        fi
        while IFS= read -r line; do
            target=${line#*\"}
            target=${target%%\"*}
            to=${target%%/*}
            theirs=$(rank "$to" "${order[@]}")
            if [ "$theirs" -ge 0 ] && [ "$theirs" -lt "$mine" ]; then
                fault "$file includes $target: $folder may not include $to"
            fi
            if [ "$folder" = pc ] && [ "$to" = host ] && [ "$target" != host/display/pc_host.h ]; then
                fault "$file includes $target: the virtual PC reaches the host only through host/display/pc_host.h"
            fi
            if [ -n "$room" ] && [ "$to" = host ]; then
                their_room=${target#host/}
                their_room=${their_room%%/*}
                if [ "$(rank "$their_room" "${rooms[@]}")" -lt "$(rank "$room" "${rooms[@]}")" ]; then
                    fault "$file includes $target: host/$room may not include host/$their_room (rooms: ${rooms[*]})"
                fi
            fi
        done < <(grep -E '^#include "' "$file")
        # The picture libraries' headers belong to the readers made on them.
        if [ "$folder" != formats ] && grep -nE '^#include <(spng\.h|png\.h|gif_lib\.h|jpeglib\.h|jerror\.h|turbojpeg\.h|webp/)' "$file"; then
            fault "$file includes a picture library's header: only formats/ may"
        fi
        if [ "$folder" != host ] || [ "$room" = drawing ]; then
            if grep -nE "^#include <($posix)" "$file"; then
                fault "$file includes a POSIX header: only host/'s rooms may, but drawing"
            fi
        fi
        if [ -n "$room" ] && [ "${file%.h}" != "$file" ] && ! head -1 "$file" | grep -q '^//'; then
            fault "$file: a header of a room begins with a comment that says its job"
        fi
    done
done
[ $faults = 0 ] && echo "includes point one way: ${order[*]}; host's rooms: ${rooms[*]}"
exit $faults
