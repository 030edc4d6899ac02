#!/usr/bin/env bash
# run.sh: builds the fuzz targets and runs each for a while.
#
#   fuzz/run.sh [--grow] [SECONDS] [TARGET...]
#
# Each target runs SECONDS seconds (default 10) with its dictionary
# (fuzz/dict/) on a copy of its seeds (fuzz/seeds/) and of its kept corpus
# (fuzz/corpus/), which stay as they are; two run at a time
# (KELMO_FUZZ_JOBS changes that). Prints, for each target, its executions
# and whether it found a crash. Exits 1 when any target found one, and
# keeps the work folder with the crashing inputs and the logs; 2 when the
# build fails.
#
# --grow: after a run that found no crash, the inputs that reach code that
# the seeds and the kept corpus do not (libFuzzer's -merge=1) are added to
# fuzz/corpus/TARGET, for committing. See fuzz/README.md.
set -u

grow=0
if [ "${1:-}" = --grow ]; then
    grow=1
    shift
fi
secs=${1:-10}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(annotate config msg help answers program)
jobs=${KELMO_FUZZ_JOBS:-2}

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
cd "$root" || exit 2
if ! { cmake --preset fuzz >/dev/null && cmake --build --preset fuzz; }; then
    echo "run.sh: the fuzz build failed" >&2
    exit 2
fi
bin=$root/build-fuzz/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmo-fuzzrun-XXXXXX")

# Runs one target in a folder of its own, which is also its current
# folder: the kit looks for files there first, and it holds nothing.
runone() {
    local t=$1
    local dir=$work/$t
    mkdir -p "$dir/corpus" "$dir/cwd"
    cp "$here/seeds/$t/"* "$dir/corpus/"
    if [ -d "$here/corpus/$t" ]; then
        cp "$here/corpus/$t/"* "$dir/corpus/" 2>/dev/null
    fi
    # The inputs that once failed, but those still left out (NAME.off).
    for f in "$here/regress/$t/"*; do
        [ -f "$f" ] && [ "${f%.off}" = "$f" ] && [ ! -e "$f.off" ] && cp "$f" "$dir/corpus/"
    done
    (cd "$dir/cwd" && "$bin/${t}_fuzz" -max_total_time="$secs" -timeout=25 \
        -dict="$here/dict/$t.dict" -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="$dir/" "$dir/corpus" </dev/null >"$dir/log" 2>&1)
    echo $? >"$dir/status"
}

# Adds to fuzz/corpus/TARGET the inputs of the run that reach what the
# seeds and the kept corpus do not.
growone() {
    local t=$1
    local dir=$work/$t
    local kept=$dir/kept
    mkdir -p "$kept" "$here/corpus/$t"
    cp "$here/seeds/$t/"* "$kept/"
    cp "$here/corpus/$t/"* "$kept/" 2>/dev/null
    ls "$kept" >"$dir/before"
    (cd "$dir/cwd" && "$bin/${t}_fuzz" -merge=1 -timeout=25 -close_fd_mask=3 \
        "$kept" "$dir/corpus" </dev/null >"$dir/merge.log" 2>&1) || return 1
    local added=0
    for f in "$kept"/*; do
        if ! grep -qxF "$(basename "$f")" "$dir/before"; then
            cp "$f" "$here/corpus/$t/"
            added=$((added + 1))
        fi
    done
    echo "$t: $added inputs added to fuzz/corpus/$t"
}

for t in "${targets[@]}"; do
    if [ ! -d "$here/seeds/$t" ] || [ ! -x "$bin/${t}_fuzz" ]; then
        echo "run.sh: no target $t" >&2
        exit 2
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n
    done
    runone "$t" &
done
wait

found=0
for t in "${targets[@]}"; do
    dir=$work/$t
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
    crashes=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
        -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
    if [ "$(cat "$dir/status")" != 0 ] || [ -n "$crashes" ]; then
        found=1
        echo "$t: ${execs:-?} executions, FOUND A CRASH (log: $dir/log)"
        for c in $crashes; do
            echo "    $c"
        done
        grep -m 1 -E 'property broken|ERROR: ' "$dir/log" | sed 's/^/    /'
    else
        echo "$t: ${execs:-?} executions, no crash"
    fi
done

if [ $found -eq 0 ] && [ $grow -eq 1 ]; then
    for t in "${targets[@]}"; do
        growone "$t" || { echo "$t: the merge failed (log: $work/$t/merge.log)"; found=1; }
    done
fi

if [ $found -ne 0 ]; then
    echo "run.sh: the inputs and logs are kept in $work"
    exit 1
fi
rm -rf "$work"
exit 0
