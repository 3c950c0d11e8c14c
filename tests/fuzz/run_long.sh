#!/usr/bin/env bash
# Long fuzzing runs of the readers, one reader after another.
#
#   tests/fuzz/run_long.sh [executions] [workers] [reader ...]
#
# executions: per reader, 10000000 when not given; workers: processes per reader (1); readers:
# pcx, bmp, printshop (all three when none is named). Each reader starts from the committed seeds
# in tests/fuzz/corpus/<reader>/ and from what earlier runs kept in build-fuzz/corpus-<reader>/,
# where it keeps the new inputs it finds; a crash is kept as build-fuzz/crash-<reader>-*, and
# the run's log is build-fuzz/fuzz-<reader>.log. The targets are built first
# (CXX=clang++ cmake -S . -B build-fuzz -DQUILLET_FUZZ=ON), or taken from $QUILLET_FUZZ_BUILD.
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-10000000}
workers=${2:-1}
shift $(($# < 2 ? $# : 2))
readers=("$@")
[ ${#readers[@]} -gt 0 ] || readers=(pcx bmp printshop)
build=${QUILLET_FUZZ_BUILD:-build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)

if [ -z "${QUILLET_FUZZ_BUILD:-}" ]; then
    CXX=${CXX:-clang++} cmake -S . -B "$build" -DQUILLET_FUZZ=ON -DQUILLET_TESTS=OFF \
        -DQUILLET_BENCH=OFF >/dev/null
    cmake --build "$build" -j"$workers" --target "${readers[@]/#/fuzz_}" >/dev/null
fi

status=0
for reader in "${readers[@]}"; do
    seeds=$PWD/tests/fuzz/corpus/$reader
    [ -d "$seeds" ] || { echo "no seeds for $reader in $seeds" >&2; exit 2; }
    kept=$build/corpus-$reader
    # Workers write their logs into the folder they run in.
    jobs=$build/jobs-$reader
    mkdir -p "$kept" "$jobs"
    rm -f "$jobs"/fuzz-*.log
    # With several workers each runs its share of the executions.
    # No input may take seconds, or memory beyond a picture's few blocks.
    options=(-runs=$(((runs + workers - 1) / workers)) -timeout=10 -rss_limit_mb=1024
             -malloc_limit_mb=64 -print_final_stats=1 -artifact_prefix="$build/crash-$reader-")
    [ "$workers" -gt 1 ] && options+=(-workers="$workers" -jobs="$workers")
    log=$build/fuzz-$reader.log
    echo "fuzz_$reader: $runs executions, $workers worker(s), log $log"
    start=$SECONDS
    if (cd "$jobs" && "$build/fuzz_$reader" "${options[@]}" "$kept" "$seeds") >"$log" 2>&1; then
        echo "fuzz_$reader: no fault in $((SECONDS - start)) s"
    else
        echo "fuzz_$reader: FAULT, see $log and $build/crash-$reader-*"
        status=1
    fi
    stats=("$log")
    [ "$workers" -gt 1 ] && stats=("$jobs"/fuzz-*.log)
    grep -h 'stat::number_of_executed_units\|stat::average_exec_per_sec' "${stats[@]}" || true
done
exit $status
