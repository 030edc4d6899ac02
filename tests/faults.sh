#!/usr/bin/env bash
# faults.sh KELMO DATA WORK: the fault loop. KELMO is a kelmo of the fault
# build (KELMO_FAULTS), DATA the folder of the shipped message and help
# files, WORK a folder that this script may empty and use.
#
# kelmo is installed into WORK as a tree of its own and run in each way
# of giving it its answers: the command line, a response file, the console
# (standard input, with help asked for by Ctrl-E at each question) and the
# command line with the messages sent to a log file. For each way, the Nth
# host call of the run fails, for N = 1, 2, 3 ... until a run ends without
# making N calls; first the Nth call alone, then every call from the Nth
# on. Then the program's allocations fail one at a time likewise. Each run
# must
#   - end within its time limit, and not by a signal;
#   - leave the sanitizers silent;
#   - end with a status other than 0 when its annotated file is not the one
#     that a run without faults writes;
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
# Prints what failed, and how many runs of each kind were made; the status
# is 1 when any run failed.
#
# One kind of run is known and listed as KNOWN (FAULT_STRICT=1 counts it
# as a failure): answers, where a read of the console fails, which is
# the end of the console input, so the file names take their default
# ".." and the run ends as that answer asks, with status 0. The entry
# file named again for writing in other letter case (mode self) is run
# every time.
set -u

if [ $# -ne 3 ]; then
  echo "usage: faults.sh KELMO DATA WORK" >&2
  exit 2
fi
kelmo=$1
data=$2
work=$3
limit=${FAULT_LIMIT:-30}  # seconds a run may take
strict=${FAULT_STRICT:-0}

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
inputs=(e.ent job.rsp TLPRLS.TLR)
shipped=(TLK.ERM kelmo.ERM TLK.EHL kelmo.EHL)

run=$work/run
failures=0
known=0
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
  local args=() input=/dev/null
  case $mode in
    command) args=(e.ent out.ann) ;;
    response) args=(@ job.rsp) ;;
    console) printf '\005\ne.ent\n\005\nout.ann\n' >"$work/console"; input=$work/console ;;
    log) args=(:k.log e.ent out.ann) ;;
    self) args=(e.ent E.ENT) ;;
    stale) args=(e.ent out.ann); cp "$pristine/OUT.ANN" "$run/OUT.ANN" ;;
  esac
  (cd "$run" && exec env -i PATH=/usr/bin:/bin \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    KELMO_FAULT_NOTE="$work/note" "$@" \
    timeout -k 5 "$limit" "$inst/bin/kelmo" "${args[@]}" <"$input" >"$work/out" 2>"$work/err")
  status=$?
  err=$(cat "$work/err" "$run/k.log" 2>/dev/null)
  runs=$((runs + 1))
}

# The checks of one run made by runmode in mode $2; $1 names the run in
# a report.
check() {
  local what=$1 mode=$2 why=() ann=out.ann
  [ "$mode" = self ] && ann=E.ENT
  [ "$mode" = stale ] && ann=OUT.ANN
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    why+=("did not end within ${limit} s")
  elif [ "$status" -ge 128 ]; then
    why+=("ended by signal $((status - 128))")
  fi
  if grep -qE 'Sanitizer|runtime error:' <<<"$err"; then
    why+=("the sanitizers reported: $(grep -m1 -E 'Sanitizer|runtime error:' <<<"$err")")
  fi
  if [ "$status" -eq 0 ] && ! cmp -s "$run/$ann" "$work/good.ann"; then
    why+=("status 0, but the annotated file is not complete")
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
  local n kind about
  if [ "$ann" = out.ann ] && read -r n kind about <"$work/note" 2>/dev/null &&
    [[ $kind =~ ^(open|look|lock|identify|empty)$ ]] && [ "$about" = out.ann ] &&
    [ -e "$run/out.ann" ]; then
    why+=("out.ann, refused as it was opened, was left behind")
  fi
  [ "$(ls -A "$inst/share/tlk")" = tolvane ] || why+=("new in the installation's root")
  extra=$(ls -A "$run" | grep -vxE "e\\.ent|job\\.rsp|TLPRLS\\.TLR|k\\.log|${ann/./\\.}")
  [ -z "$extra" ] || why+=("new in the run's folder: $extra")
  # The entry file in other letter case is the entry file: never written,
  # and no second file made beside it.
  if [ "$mode" = self ] && [ -e "$run/E.ENT" ]; then
    why+=("E.ENT made beside e.ent")
  fi
  [ ${#why[@]} -gt 0 ] || return 0
  local sort=
  if [ "$status" -eq 0 ] && [ ! -e "$run/$ann" ] && [ "$strict" != 1 ] &&
    [ ${#why[@]} -eq 1 ] && [ ! -e "$tol/$ann" ] && [ "$mode" = console ]; then
    sort=answers
  fi
  if [ -n "$sort" ]; then
    known=$((known + 1))
    echo "KNOWN ($sort) $what (failed call: $(cat "$work/note"))"
  else
    failures=$((failures + 1))
    echo "FAULT $what (status $status; failed call: $(cat "$work/note" 2>/dev/null)):"
    printf '  %s\n' "${why[@]}"
    head -5 <<<"$err" | sed 's/^/  | /'
  fi
}

# A run without faults in each mode: the annotated file that every mode
# writes alike, and status 0.
modes=(command response console log)
for mode in "${modes[@]}"; do
  rm -f "$work/note"
  runmode "$mode"
  if [ "$status" -ne 0 ] || [ ! -s "$run/out.ann" ]; then
    echo "a run without faults in mode $mode ended with status $status:"
    sed 's/^/  | /' <<<"$err"
    exit 1
  fi
  if [ -f "$work/good.ann" ]; then
    cmp -s "$run/out.ann" "$work/good.ann" || { echo "mode $mode annotates otherwise"; exit 1; }
  else
    cp "$run/out.ann" "$work/good.ann"
  fi
done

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

printf '%s\n' "${report[@]}"
echo "$runs runs, $failures failed, $known known"
[ "$failures" -eq 0 ]
