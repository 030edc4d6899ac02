#!/usr/bin/env bash
# run.sh: kelmo as a whole process against cat on a large entry file.
#
# Builds the release programs (the "bench" preset), makes an entry file of
# COPIES (default 60, about 125 MB) repetitions of the corpus, a CR LF copy
# of it, and a file of a tenth of its size, and times "kelmo BIG OUT" and
# "cat BIG > OUT2" alternately, RUNS times each (default 7), for the LF and
# the CR LF file: once writing over the files of the run before, once
# writing new files. It prints the medians of the wall, user and system
# times, the ratios to cat, and kelmo's peak resident memory on the big and
# the small file. Every annotated file that was timed is compared with what
# a small reference of the annotation rules, written apart from the
# program (bench/reference.py), gives for the data. kelmo_bench (the same
# preset) gives the pass's nanoseconds a line in memory.
#
# VS=/other/bin/kelmo also times kelmo against that build (the build
# without the writer thread, say) in alternating pairs over the previous
# output and prints the median of the pairs' ratios; taskset -c 0,1
# bench/run.sh times everything on two processors.
#
#   bench/run.sh            RUNS=11 COPIES=100 KELMO=/some/bin/kelmo bench/run.sh
#   VS=build-nothread/bin/kelmo bench/run.sh
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
corpus=$here/corpus/words-g1.tar.xz
runs=${RUNS:-7}
copies=${COPIES:-60}
small=$((copies / 10 > 0 ? copies / 10 : 1))

if [[ ! -x /usr/bin/time ]]; then
    echo "run.sh: needs GNU time as /usr/bin/time (apt-get install time)" >&2
    exit 1
fi
if [[ ! -r $corpus ]]; then
    echo "run.sh: $corpus is missing" >&2
    exit 1
fi

# KELMO names another build of the program to time, such as an older one.
if [[ -n ${KELMO:-} ]]; then
    kelmo=$(realpath "$KELMO")
else
    (cd "$repo" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null)
    kelmo=$repo/build-bench/bin/kelmo
fi
vs=
if [[ -n ${VS:-} ]]; then
    vs=$(realpath "$VS")
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelmo-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# Everything the run makes lives in the scratch folder and is named
# relative to it: the corpus, the reference's first.ann and next.ann, the
# entry files, the annotated files and the logs of time.
cd "$tmp"
tar -xJf "$corpus"
corpus=$tmp/words-g1.ent

# The annotation that the reference of the rules (reference.py) gives for
# the corpus, and for every copy of it after the first.
python3 "$here/reference.py" "$corpus"

# n copies of the corpus, a CR LF copy of them, and what their annotation
# must be: CR LF reads as LF, so both give the same. Both big files are
# written by the same loop of cat, in large blocks: a file written in
# small pieces (by sed, say) reads from the page cache 1.5 to 2 times as
# slowly as the same bytes written so, cat's read included, which would
# make the CR LF ratio look better than it is.
sed 's/$/\r/' "$corpus" >crlf1.ent
for ((i = 0; i < copies; i++)); do cat "$corpus"; done >big.ent
for ((i = 0; i < copies; i++)); do cat crlf1.ent; done >crlf.ent
for ((i = 0; i < small; i++)); do cat "$corpus"; done >small.ent
expected() {
    cat first.ann
    for ((i = 1; i < $1; i++)); do cat next.ann; done
}

want=$(expected "$copies" | sha256sum)
wantsmall=$(expected "$small" | sha256sum)

# Fails unless the file's checksum is the one given.
check() {
    if [[ $(sha256sum <"$1") != "$2" ]]; then
        echo "run.sh: $1 is not the annotation that the reference gives" >&2
        exit 1
    fi
}

usec() { local t=$EPOCHREALTIME; echo "${t/./}"; }

# The load average of the last minute, which moves a ratio as much as a
# change of the program does: it is printed with every ratio, as it was
# when the runs began and when they ended.
load() {
    if [[ -r /proc/loadavg ]]; then
        local a rest
        read -r a rest </proc/loadavg
        echo "$a"
    else
        uptime | sed 's/.*load averages*: *\([0-9.]*\).*/\1/'
    fi
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Runs a command under GNU time with its standard output going to the
# file $2, appending its user and system seconds and peak resident KiB to
# the arrays named by $1 (${1}_u, _s, _m).
timed() {
    local into=$1 out=$2
    shift 2
    /usr/bin/time -f '%U %S %M' -o time.log "$@" >"$out" 2>run.log ||
        { cat run.log time.log >&2; exit 1; }
    local u s m
    read -r u s m <time.log
    eval "${into}_u+=($u) ${into}_s+=($s) ${into}_m+=($m)"
}

size() { stat -c %s "$1"; }

echo "kelmo:  $kelmo"
printf 'file:   %d copies, %d bytes (CR LF copy %d bytes); small file: %d bytes\n' \
    "$copies" "$(size big.ent)" "$(size crlf.ent)" "$(size small.ent)"
echo

# Times kelmo and cat alternately on the file $2, runs times each, and
# prints their medians. With "fresh" every run writes a new file; with
# "over" it writes over the file of the run before, as a rerun does, and so
# also pays for emptying it. Each program starts with nothing waiting to be
# written to the disk, so that none is slowed down by the writing out of
# another's file.
timeall() {
    local how=$1 in=$2 r t0 t1 t2 t3
    local kw=() cw=() k_u=() k_s=() k_m=() c_u=() c_s=() c_m=()
    local l0 l1
    l0=$(load)
    for ((r = 0; r < runs; r++)); do
        [[ $how == fresh ]] && rm -f out.ann out2.ent
        sync
        t0=$(usec)
        timed k /dev/null "$kelmo" "$in" out.ann
        t1=$(usec)
        sync
        t2=$(usec)
        timed c out2.ent cat "$in"
        t3=$(usec)
        kw+=($((t1 - t0)))
        cw+=($((t3 - t2)))
        check out.ann "$want"
    done
    l1=$(load)
    cmp -s "$in" out2.ent || { echo "run.sh: cat did not copy the file" >&2; exit 1; }
    awk -v how="$how" -v f="$in" -v n="$runs" -v b="$(size "$in")" \
        -v kw="$(median "${kw[@]}")" -v cw="$(median "${cw[@]}")" \
        -v ku="$(median "${k_u[@]}")" -v ks="$(median "${k_s[@]}")" \
        -v cu="$(median "${c_u[@]}")" -v cs="$(median "${c_s[@]}")" \
        -v l0="$l0" -v l1="$l1" 'BEGIN {
        printf "%s, %s, median of %d runs:\n", f,
            how == "fresh" ? "new output file" : "over the previous output", n
        printf "  kelmo  %6.3f s wall %6.2f s user %6.2f s system %7.1f MB/s\n", kw / 1e6, ku, ks, b / kw
        printf "  cat    %6.3f s wall %6.2f s user %6.2f s system %7.1f MB/s\n", cw / 1e6, cu, cs, b / cw
        printf "  kelmo/cat %.2f  (load %s at the start, %s at the end)\n", kw / cw, l0, l1
    }'
}

# Warm the page cache, so that no program pays for the first read.
cat big.ent crlf.ent >/dev/null
timeall over big.ent
timeall over crlf.ent
timeall fresh big.ent
timeall fresh crlf.ent

# Times kelmo and the build $vs alternately over the previous output of
# each on the file $1, runs pairs, and prints the median of the pairs'
# ratios: each pair sees the machine in the same state.
timevs() {
    local in=$1 r t0 t1 t2 t3 ratios=() l0 l1
    l0=$(load)
    for ((r = 0; r < runs; r++)); do
        sync
        t0=$(usec)
        "$kelmo" "$in" out.ann >/dev/null 2>run.log || { cat run.log >&2; exit 1; }
        t1=$(usec)
        sync
        t2=$(usec)
        "$vs" "$in" out3.ann >/dev/null 2>run.log || { cat run.log >&2; exit 1; }
        t3=$(usec)
        check out.ann "$want"
        check out3.ann "$want"
        ratios+=("$(awk -v a=$((t1 - t0)) -v b=$((t3 - t2)) 'BEGIN {printf "%.4f", a / b}')")
    done
    l1=$(load)
    printf '%s, over the previous output, %d pairs: kelmo / %s, median %.2f  (load %s at the start, %s at the end)\n' \
        "$in" "$runs" "$vs" "$(median "${ratios[@]}")" "$l0" "$l1"
}

if [[ -n $vs ]]; then
    timevs big.ent
    timevs crlf.ent
fi

p_u=() p_s=() p_m=()
timed p /dev/null "$kelmo" big.ent out.ann
check out.ann "$want"
timed p /dev/null "$kelmo" small.ent outs.ann
check outs.ann "$wantsmall"
echo "peak resident memory of kelmo: ${p_m[0]} KiB on big.ent, ${p_m[1]} KiB on small.ent"
echo "annotated output of every run: the same bytes as the reference gives"
