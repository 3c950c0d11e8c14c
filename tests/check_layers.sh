#!/usr/bin/env bash
# The program's folders and the way their includes point: a file may include its own folder and
# the folders after it in this order, never one before it. The virtual PC reaches the host only
# through host/pc_host.h, and only host/ includes headers of the POSIX system.
set -u
cd "$(dirname "$0")/.."
order=(driver formats screen image pc host)
posix='unistd\.h|fcntl\.h|sys/|termios\.h|poll\.h|dirent\.h|time\.h|signal\.h|pthread\.h|pwd\.h|malloc\.h|dlfcn\.h|spawn\.h|sched\.h|glob\.h|fnmatch\.h|poll\.h|netinet/|arpa/|netdb\.h'
faults=0
rank() {
    local i
    for i in "${!order[@]}"; do [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }; done
    echo -1
}
for folder in "${order[@]}"; do
    mine=$(rank "$folder")
    for file in "$folder"/*.cpp "$folder"/*.h; do
        [ -e "$file" ] || continue
        while IFS= read -r line; do
            target=${line#*\"}
            target=${target%%\"*}
            to=${target%%/*}
            theirs=$(rank "$to")
            if [ "$theirs" -ge 0 ] && [ "$theirs" -lt "$mine" ]; then
                echo "$file includes $target: $folder may not include $to"
                faults=1
            fi
            if [ "$folder" = pc ] && [ "$to" = host ] && [ "$target" != host/pc_host.h ]; then
                echo "$file includes $target: the virtual PC reaches the host only through host/pc_host.h"
                faults=1
            fi
        done < <(grep -E '^#include "' "$file")
        # The picture libraries' headers belong to the readers made on them.
        if [ "$folder" != formats ] && grep -nE '^#include <(spng\.h|png\.h|gif_lib\.h|jpeglib\.h|jerror\.h|turbojpeg\.h|webp/)' "$file"; then
            echo "$file includes a picture library's header: only formats/ may"
            faults=1
        fi
        if [ "$folder" != host ]; then
            if grep -nE "^#include <($posix)" "$file"; then
                echo "$file includes a POSIX header: only host/ may"
                faults=1
            fi
        fi
    done
done
[ $faults = 0 ] && echo "includes point one way: ${order[*]}"
exit $faults
