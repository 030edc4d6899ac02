#!/usr/bin/env bash
# faults.sh KELMO DATA WORK: the fault loop. KELMO is a kelmo of the fault
# build (KELMO_FAULTS), DATA the folder of the shipped message and help
# files, WORK a folder that this script may empty and use.
#
# kelmo is installed into WORK as a tree of its own and run in each way
# of giving it its answers: the command line, a response file, the console
# (standard input, with help asked for by Ctrl-E at each question) and the
# command line with the messages sent to a log file; then with "CON", the
# standard output, as the annotated file (con); with an entry file of 3 MiB
# (big), whose annotated file the writer thread writes a block at a time,
# and the same on a host that gives no thread (nothread, where the thread
# cannot be started); with an entry file of 9 MiB (split), which the pass
# splits over workers, whose start fails too; and with the entry file named again for writing in
# other letter case (self). For each way, the Nth host call of the run
# fails, for N = 1, 2, 3 ... until a run ends without making N calls;
# first the Nth call alone, then every call from the Nth on. Then the
# program's allocations fail one at a time likewise. Each run must
#   - end within its time limit, and not by a signal;
#   - leave the sanitizers silent;
#   - end with a status other than 0 when its annotated file is not the one
#     that a run without faults writes;
#   - end with status 4 when the call that failed first is a write or the
#     close of its annotated file (which may have been written whole:
#     only the status tells that it may not be on the disk);
#   - leave every file it reads as it was: the entry file, the response
#     file, the configuration file and the message and help files;
#   - make no file but its annotated file and its log, neither in its own
#     folder nor behind the search directory: no failure of a host call is
#     one for the name's sake, which alone sends a file elsewhere;
#   - leave no annotated file behind that it made and then refused (its
#     open, the look at it, its lock, telling it or emptying it failed).
# Besides the ways of giving the answers, two runs name a file that is
# there in other letter case: the entry file again for writing (mode
# self), which must be refused, and an annotated file out.ann that is
# there already as OUT.ANN (mode stale), which must be written or left as
# it was; neither may be joined by a second file.
# In mode big some of the calls that fail must be the writer thread's, and
# one the start of the thread; in mode nothread none may be the thread's.
# Prints what failed, and how many runs of each kind were made; the status
# is 1 when any run failed.
set -u

if [ $# -ne 3 ]; then
  echo "usage: faults.sh KELMO DATA WORK" >&2
  exit 2
fi
kelmo=$1
data=$2
work=$3
limit=${FAULT_LIMIT:-30}  # seconds a run may take

rm -rf "$work"
inst=$work/inst
tol=$inst/share/tlk/tolvane
pristine=$work/pristine
mkdir -p "$inst/bin" "$tol" "$pristine" || exit 2
cp "$kelmo" "$inst/bin/kelmo" || exit 2
for f in TLK.ERM kelmo.ERM TLK.EHL kelmo.EHL; do
  cp "$data/$f" "$tol/$f" && cp "$data/$f" "$pristine/$f" || exit 2
done
# The inputs of every run: an entry file that shows most codes, a
# response file, and a configuration file that fills the name table and
# warns of nothing, so that a good run ends with status 0.
printf '%s\r\n' ';,A $A' ',A $a' ',,AB $AB' ',,AB $again' '#A $x' '. $y' ', $z' \
  ',; $v' '; $w' 'A, $u' 'DOG $d' >"$pristine/e.ent"
printf 'e.ent\r\nout.ann\r\n' >"$pristine/job.rsp"
printf 'stale\r\n' >"$pristine/OUT.ANN"
printf 'the suite\r\nfor tlk 1\r\n0\r\n...101:4\r\n.a:1\r\nkelmo.b:2\r\n' >"$pristine/TLPRLS.TLR"
# The lines of e.ent, numbered, to 3 MiB: the annotated file fills seven
# blocks of the stream layer, which the writer thread writes.
awk 'BEGIN { ORS = "\r\n"; split(";,A $A|,A $a|,,AB $AB|,,AB $again|#A $x|. $y|, $z|,; $v|; $w|A, $u|DOG $d", l, "|");
  for (i = 0; n < 3 * 1048576; i++) { s = l[i % 11 + 1] " " i; print s; n += length(s) + 2 } }' \
  >"$pristine/big.ent" || exit 2
# The same lines to 9 MiB, which the pass splits over workers where the
# process has three processors or more.
awk 'BEGIN { ORS = "\r\n"; split(";,A $A|,A $a|,,AB $AB|,,AB $again|#A $x|. $y|, $z|,; $v|; $w|A, $u|DOG $d", l, "|");
  for (i = 0; n < 9 * 1048576; i++) { s = l[i % 11 + 1] " " i; print s; n += length(s) + 2 } }' \
  >"$pristine/huge.ent" || exit 2
inputs=(e.ent job.rsp TLPRLS.TLR big.ent huge.ent)
shipped=(TLK.ERM kelmo.ERM TLK.EHL kelmo.EHL)

run=$work/run
failures=0
runs=0
report=()

# Runs kelmo once in mode ($1) with the fault settings given after it
# ("NAME=value" words), in a fresh run folder. Sets status, and err to
# what it wrote on standard error and into its log.
runmode() {
  local mode=$1
  shift
  rm -rf "$run" "$tol"
  mkdir -p "$run" "$tol"
  for f in "${inputs[@]}"; do cp "$pristine/$f" "$run/$f"; done
  for f in "${shipped[@]}"; do cp "$pristine/$f" "$tol/$f"; done
  local args=() input=/dev/null host=()
  case $mode in
    command) args=(e.ent out.ann) ;;
    response) args=(@ job.rsp) ;;
    console) printf '\005\ne.ent\n\005\nout.ann\n' >"$work/console"; input=$work/console ;;
    log) args=(:k.log e.ent out.ann) ;;
    con) args=(e.ent CON) ;;
    big) args=(big.ent out.ann) ;;
    nothread) args=(big.ent out.ann); host=(KELMO_FAULT_ALWAYS=spawn) ;;
    split) args=(huge.ent out.ann) ;;
    self) args=(e.ent E.ENT) ;;
    stale) args=(e.ent out.ann); cp "$pristine/OUT.ANN" "$run/OUT.ANN" ;;
  esac
  (cd "$run" && exec env -i PATH=/usr/bin:/bin \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    KELMO_FAULT_NOTE="$work/note" "${host[@]}" "$@" \
    timeout -k 5 "$limit" "$inst/bin/kelmo" "${args[@]}" <"$input" >"$work/out" 2>"$work/err")
  status=$?
  err=$(cat "$work/err" "$run/k.log" 2>/dev/null)
  runs=$((runs + 1))
}

# The annotated file of a run in mode $1 (ann, the name it is given in
# the run's folder, empty for standard output; annpath, where it is
# written; annwhat, the file as a failed call's note names it) and the
# file that a run without faults writes (good).
annotated() {
  ann=out.ann annpath=$run/out.ann annwhat=out.ann good=$work/good.ann
  case $1 in
    self) ann=E.ENT annpath=$run/E.ENT annwhat=E.ENT ;;
    stale) ann=OUT.ANN annpath=$run/OUT.ANN annwhat=OUT.ANN ;;
    con) ann= annpath=$work/out annwhat="standard output" ;;
    big | nothread) good=$work/goodbig.ann ;;
    split) good=$work/goodhuge.ann ;;
  esac
}

# The checks of one run made by runmode in mode $2; $1 names the run in
# a report.
check() {
  local what=$1 mode=$2 why=() ann annpath annwhat good
  annotated "$mode"
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    why+=("did not end within ${limit} s")
  elif [ "$status" -ge 128 ]; then
    why+=("ended by signal $((status - 128))")
  fi
  if grep -qE 'Sanitizer|runtime error:' <<<"$err"; then
    why+=("the sanitizers reported: $(grep -m1 -E 'Sanitizer|runtime error:' <<<"$err")")
  fi
  if [ "$status" -eq 0 ] && ! cmp -s "$annpath" "$good"; then
    why+=("status 0, but the annotated file is not complete")
  fi
  # The call that failed first: its kind and what it was about.
  local kind= about=
  if [ -f "$work/note" ]; then
    read -r _ kind about <"$work/note"
    about=${about% (writer thread)}
  fi
  if [ "$status" -ne 4 ] && { [ "$kind" = write ] || [ "$kind" = close ]; } &&
    [ "$about" = "$annwhat" ]; then
    why+=("status $status after a failed $kind of the annotated file, not 4")
  fi
  for f in "${inputs[@]}"; do
    cmp -s "$run/$f" "$pristine/$f" || why+=("$f changed")
  done
  for f in "${shipped[@]}"; do
    cmp -s "$tol/$f" "$pristine/$f" || why+=("the shipped $f changed")
  done
  local extra
  extra=$(ls -A "$tol" | grep -vxE 'TLK\.ERM|kelmo\.ERM|TLK\.EHL|kelmo\.EHL')
  [ -z "$extra" ] || why+=("new behind the search directory: $extra")
  local n
  if [ "$ann" = out.ann ] && read -r n kind about <"$work/note" 2>/dev/null &&
    [[ $kind =~ ^(open|look|lock|identify|empty)$ ]] && [ "$about" = out.ann ] &&
    [ -e "$run/out.ann" ]; then
    why+=("out.ann, refused as it was opened, was left behind")
  fi
  [ "$(ls -A "$inst/share/tlk")" = tolvane ] || why+=("new in the installation's root")
  extra=$(ls -A "$run" | grep -vxE "e\\.ent|job\\.rsp|TLPRLS\\.TLR|big\\.ent|huge\\.ent|k\\.log${ann:+|${ann/./\\.}}")
  [ -z "$extra" ] || why+=("new in the run's folder: $extra")
  # The entry file in other letter case is the entry file: never written,
  # and no second file made beside it.
  if [ "$mode" = self ] && [ -e "$run/E.ENT" ]; then
    why+=("E.ENT made beside e.ent")
  fi
  [ ${#why[@]} -gt 0 ] || return 0
  failures=$((failures + 1))
  echo "FAULT $what (status $status; failed call: $(cat "$work/note" 2>/dev/null)):"
  printf '  %s\n' "${why[@]}"
  head -5 <<<"$err" | sed 's/^/  | /'
}

# A run without faults in each mode: the annotated file that every mode
# of an entry file writes alike, and status 0.
modes=(command response console log con big nothread split)
for mode in "${modes[@]}"; do
  rm -f "$work/note"
  runmode "$mode"
  annotated "$mode"
  if [ "$status" -ne 0 ] || [ ! -s "$annpath" ]; then
    echo "a run without faults in mode $mode ended with status $status:"
    sed 's/^/  | /' <<<"$err"
    exit 1
  fi
  if [ -f "$good" ]; then
    cmp -s "$annpath" "$good" || { echo "mode $mode annotates otherwise"; exit 1; }
  else
    cp "$annpath" "$good"
  fi
done

# Runs, of each mode, whose failed call was the writer thread's, or the
# start of the thread.
declare -A onthread=() spawned=() launched=()

# Fails call N = 1, 2, ... of the settings given, up to the first N that
# a run makes fewer calls than; $1 names the loop, $2 the mode.
loop() {
  local name=$1 mode=$2
  shift 2
  local n=1
  while :; do
    rm -f "$work/note"
    runmode "$mode" "${1%N}$n" "${@:2}"
    if [ ! -f "$work/note" ]; then
      report+=("$name, mode $mode: $((n - 1)) runs")
      break
    fi
    grep -q ' (writer thread)$' "$work/note" && onthread[$mode]=$((${onthread[$mode]:-0} + 1))
    grep -q '^[0-9]* spawn ' "$work/note" && spawned[$mode]=$((${spawned[$mode]:-0} + 1))
    grep -q '^[0-9]* launch ' "$work/note" && launched[$mode]=$((${launched[$mode]:-0} + 1))
    check "$name, mode $mode, N=$n" "$mode"
    n=$((n + 1))
  done
}

modes+=(self stale)
for mode in "${modes[@]}"; do
  loop "one call fails" "$mode" KELMO_FAULT_AT=N
  loop "every call fails from the Nth on" "$mode" KELMO_FAULT_AT=N KELMO_FAULT_STICKY=1
  loop "an allocation fails" "$mode" KELMO_FAULT_ALLOC=N
done

# The one allocation of a run is the name table's: its failure is fatal,
# before any file is written.
rm -f "$work/note"
runmode command KELMO_FAULT_ALLOC=1
if [ "$status" -ne 4 ] || [ -e "$run/out.ann" ] || ! grep -q '^! ' <<<"$err"; then
  echo "FAULT the name table's allocation failed: status $status, not 4 with a fatal message:"
  sed 's/^/  | /' <<<"$err"
  failures=$((failures + 1))
fi

# The writer thread's calls were made, and failed, in mode big alone.
for mode in big nothread; do
  report+=("mode $mode: ${onthread[$mode]:-0} runs failed a call of the writer thread, ${spawned[$mode]:-0} its start")
done
if [ "${onthread[big]:-0}" -eq 0 ] || [ "${spawned[big]:-0}" -eq 0 ]; then
  echo "FAULT mode big failed no call of the writer thread, or never its start"
  failures=$((failures + 1))
fi
if [ "${onthread[nothread]:-0}" -ne 0 ] || [ "${spawned[nothread]:-0}" -ne 0 ]; then
  echo "FAULT mode nothread made calls on a writer thread"
  failures=$((failures + 1))
fi

# The split pass's workers were started, and their start failed, in mode
# split, where the process has three processors; a failed start leaves
# the run to the serial pass, whose annotated file check() compares.
report+=("mode split: ${launched[split]:-0} runs failed the start of a worker")
if [ "$(nproc)" -ge 3 ] && [ "${launched[split]:-0}" -eq 0 ]; then
  echo "FAULT mode split failed the start of no worker"
  failures=$((failures + 1))
fi

printf '%s\n' "${report[@]}"
echo "$runs runs, $failures failed"
[ "$failures" -eq 0 ]
