#!/usr/bin/env bash
# open_faults.sh MODE KELMO DATA WORK: whole runs of a kelmo of the fault
# build (KELMO_FAULTS) at the opening of its files. DATA is the folder of
# the shipped message and help files, WORK a folder that this script may
# empty and use. MODE is
#   errors  the open of the entry file, and the lock of the annotated
#           file, fail with each error in turn: what the run does must be
#           what the host's own tables make of that error;
#   races   two runs name one new annotated file at once, one held
#           between its open and its lock (KELMO_FAULT_PAUSE) while the
#           other gets there first, in both orders: no run's output may
#           be lost, and a run that ends with status 0 has written its file.
# Prints each case that failed; the status is 1 when any did.
set -u

if [ $# -ne 4 ]; then
  echo "usage: open_faults.sh errors|races KELMO DATA WORK" >&2
  exit 2
fi
mode=$1
kelmo=$2
data=$3
work=$4

rm -rf "$work"
inst=$work/inst
tol=$inst/share/tlk/tolvane
mkdir -p "$inst/bin" "$tol" || exit 2
cp "$kelmo" "$inst/bin/kelmo" || exit 2
for f in TLK.ERM kelmo.ERM TLK.EHL kelmo.EHL; do
  cp "$data/$f" "$tol/$f" || exit 2
done
run=$work/run
failures=0

inuse='This file is in use, or could not be checked, and is not opened:'
notopen='This file cannot be opened:'
toomany='Too many files open: this file is not opened:'

fail() {
  echo "open_faults: $*" >&2
  failures=$((failures + 1))
}

# A fresh run folder with two entry files, e.ent and x.ent, of lines that
# annotate to different bytes.
fresh() {
  rm -rf "$run" && mkdir -p "$run" || exit 2
  printf 'a $x\r\n' >"$run/e.ent"
  printf 'b $y\r\nc $z\r\n' >"$run/x.ent"
}

# Runs kelmo in the run folder with the words before "--" as its
# environment and the words after it as its arguments; "&" as the last
# word starts it in the background (pid in $!). Output into $work/NAME.err,
# NAME given by KELMO_RUN (default "run").
kelmo() {
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  (cd "$run" && exec env -i PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=1 \
    KELMO_FAULT_NOTE="$work/note" "${envs[@]}" \
    timeout -k 5 60 "$inst/bin/kelmo" "$@" </dev/null >/dev/null 2>"$work/${KELMO_RUN:-run}.err")
}

# The number of the counted call of kind $1 about the file $2 in the run
# "kelmo e.ent out.ann", or nothing when no run reaches it.
callof() {
  local n
  for n in $(seq 1 60); do
    fresh
    rm -f "$work/note"
    kelmo KELMO_FAULT_CALLS="$1" KELMO_FAULT_AT="$n" -- e.ent out.ann
    [ -s "$work/note" ] || return
    if [ "$(cat "$work/note")" = "$n $1 $2" ]; then
      echo "$n"
      return
    fi
  done
}

errors() {
  local n e want status err
  # The entry file's open failing with e: for the name's sake (looked for
  # behind the search directories, where \tolvane\e.ent is there), not
  # known (refused as in use, or could not be checked), or past the
  # host's limit of open files (refused as too many, and not looked for
  # elsewhere either).
  n=$(callof open e.ent)
  [ -n "$n" ] || { fail "no run opens e.ent"; return; }
  for e in EIO:unsure ENOMEM:unsure EMFILE:many ENFILE:many ENOLCK:unsure \
    EACCES:name ENOENT:name; do
    want=${e#*:} e=${e%%:*}
    fresh
    printf 'q $w\r\n' >"$tol/e.ent"
    status=0
    kelmo KELMO_FAULT_CALLS=open KELMO_FAULT_AT="$n" KELMO_FAULT_ERRNO="$e" -- e.ent out.ann ||
      status=$?
    err=$(cat "$work/run.err")
    if [ "$want" = name ]; then
      if [ "$status" != 0 ] || [ "$(cat "$run/out.ann" 2>/dev/null)" != $'=q ge $w\r' ]; then
        fail "open of e.ent failing with $e: \\tolvane\\e.ent not read (status $status): $err"
      fi
    elif [ "$want" = many ]; then
      if [ "$status" != 4 ] || ! grep -qF "$toomany" <<<"$err" || [ -e "$run/out.ann" ]; then
        fail "open of e.ent failing with $e: not refused as too many (status $status): $err"
      fi
    elif [ "$status" != 4 ] || ! grep -qF "$inuse" <<<"$err" || [ -e "$run/out.ann" ]; then
      fail "open of e.ent failing with $e: not refused as in use (status $status): $err"
    fi
    rm -f "$tol/e.ent"
  done
  # The annotated file's lock failing with e: held by another (busy: the
  # new file is left as it is, the other's now), no locks on this file
  # system (written unheld), or not known (refused, and the new file
  # removed).
  n=$(callof lock out.ann)
  [ -n "$n" ] || { fail "no run locks out.ann"; return; }
  for e in EAGAIN:busy EACCES:busy EIO:unsure ENOMEM:unsure ENOLCK:unsure EINVAL:none \
    EOPNOTSUPP:none ENOSYS:none; do
    want=${e#*:} e=${e%%:*}
    fresh
    status=0
    kelmo KELMO_FAULT_CALLS=lock KELMO_FAULT_AT="$n" KELMO_FAULT_ERRNO="$e" -- e.ent out.ann ||
      status=$?
    err=$(cat "$work/run.err")
    case $want in
      none)
        if [ "$status" != 0 ] || [ "$(cat "$run/out.ann" 2>/dev/null)" != $'=a ge $x\r' ]; then
          fail "lock of out.ann failing with $e: not written unheld (status $status): $err"
        fi ;;
      *)
        if [ "$status" != 4 ] || ! grep -qF "$inuse" <<<"$err"; then
          fail "lock of out.ann failing with $e: not refused as in use (status $status): $err"
        elif [ "$want" = busy ] && [ ! -e "$run/out.ann" ]; then
          fail "lock of out.ann failing with $e: the file that another holds was removed"
        elif [ "$want" = busy ] && [ -s "$run/out.ann" ]; then
          fail "lock of out.ann failing with $e: the file that another holds was written"
        elif [ "$want" = unsure ] && [ -e "$run/out.ann" ]; then
          fail "lock of out.ann failing with $e: the new file it made was left behind"
        fi ;;
    esac
  done
}

# Waits until the file $1 is there (a run held at its call); false when
# it does not come within 30 s.
held() {
  local i
  for i in $(seq 3000); do
    [ -e "$1" ] && return 0
    sleep 0.01
  done
  return 1
}

# Two runs onto one new out.ann: run A (e.ent) makes it and is held
# before its lock; run B (x.ent) opens the file A made. In order "first",
# B holds it first (and is held once it does, before emptying it): A's
# lock is refused, and A must not remove what is now B's. In order
# "second", A holds it first but is refused after all (the emptying
# fails), and removes it, while B is held between its open and its lock:
# B must not write into the file that has lost its name. Either way B
# writes out.ann, status 0, and A ends with status 4.
races() {
  local n order a b sa sb aenv benv
  n=$(callof lock out.ann)
  [ -n "$n" ] || { fail "no run locks out.ann"; return; }
  fresh
  kelmo -- x.ent want.ann || { fail "x.ent cannot be annotated"; return; }
  local want
  want=$(cat "$run/want.ann")
  for order in first second; do
    fresh
    rm -f "$work/a.held" "$work/b.held"
    aenv=(KELMO_FAULT_CALLS=lock KELMO_FAULT_AT="$n" KELMO_FAULT_PAUSE="$work/a.held")
    if [ $order = first ]; then
      benv=(KELMO_FAULT_CALLS=empty KELMO_FAULT_AT=1 KELMO_FAULT_PAUSE="$work/b.held")
      bat="1 empty out.ann"
    else
      aenv+=(KELMO_FAULT_ALWAYS=empty)
      benv=(KELMO_FAULT_CALLS=lock KELMO_FAULT_AT="$n" KELMO_FAULT_PAUSE="$work/b.held")
      bat="$n lock out.ann"
    fi
    KELMO_RUN=a kelmo "${aenv[@]}" -- e.ent out.ann &
    a=$!
    if ! held "$work/a.held" || [ "$(cat "$work/a.held")" != "$n lock out.ann" ] ||
      [ ! -e "$run/out.ann" ]; then
      fail "$order: run A was not held before the lock of the out.ann it made"
      rm -f "$work/a.held"; wait "$a"; continue
    fi
    KELMO_RUN=b kelmo "${benv[@]}" -- x.ent out.ann &
    b=$!
    if ! held "$work/b.held" || [ "$(cat "$work/b.held")" != "$bat" ]; then
      fail "$order: run B was not held at $bat"
      rm -f "$work/a.held" "$work/b.held"; wait "$a"; wait "$b"; continue
    fi
    rm -f "$work/a.held"
    sa=0
    wait "$a" || sa=$?
    rm -f "$work/b.held"
    sb=0
    wait "$b" || sb=$?
    if [ "$sa" != 4 ] || ! grep -qF "$inuse" "$work/a.err"; then
      fail "$order: run A not refused as in use (status $sa): $(cat "$work/a.err")"
    fi
    if [ "$sb" != 0 ]; then
      fail "$order: run B ended with status $sb: $(cat "$work/b.err")"
    elif [ ! -e "$run/out.ann" ]; then
      fail "$order: run B ended with status 0, and out.ann is gone"
    elif [ "$(cat "$run/out.ann")" != "$want" ]; then
      fail "$order: out.ann is not what run B wrote: $(od -c "$run/out.ann" | head -3)"
    fi
  done
}

case $mode in
  errors) errors ;;
  races) races ;;
  *) echo "open_faults: no mode $mode" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ] || exit 1
echo "open_faults: $mode: every case held"
