#!/usr/bin/env python3
# coverage.py BUILD: the line coverage of the kit and the program, from
# the counts that the programs of a coverage build (KELMO_COVERAGE, the
# coverage preset) left in BUILD/profiles as the tests ran. Prints it by
# file (the kit's interface, the kit, the platform layer, the host calls
# and kelmo itself) and as a total, and writes the total's line to
# BUILD/coverage.txt.
#
# Functions that the compiler runs and the program never does, the
# classifier's tables built at compile time, are left out: no run can
# reach them, so they would count as lines no test holds. They are
# constexpr functions and initialisers that ran 0 times; the report says
# how many lines that leaves out, and where.

import glob
import json
import os
import re
import shutil
import subprocess
import sys

PARTS = ("include/tlk/", "kit/", "platform/", "host/", "app/")


def tool(name):
    """llvm-NAME, or the newest llvm-NAME-N there is."""
    found = shutil.which("llvm-" + name)
    if found:
        return found
    versions = sorted(glob.glob("/usr/bin/llvm-%s-[0-9]*" % name),
                      key=lambda p: int(p.rsplit("-", 1)[1]))
    if not versions:
        sys.exit("coverage.py: no llvm-%s (Debian package llvm)" % name)
    return versions[-1]


def run(args):
    """What the tool writes. Of its warnings, the one for functions of the
    same name that differ between the programs (inline ones of the C++
    library, built with and without exceptions) is dropped."""
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    for line in done.stderr.splitlines():
        if "functions have mismatched data" not in line:
            print(line, file=sys.stderr)
    if done.returncode != 0:
        sys.exit("coverage.py: %s failed" % os.path.basename(args[0]))
    return done.stdout


def main():
    build = os.path.abspath(sys.argv[1])
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    raw = sorted(glob.glob(os.path.join(build, "profiles", "*.profraw")))
    if not raw:
        sys.exit("coverage.py: no counts in %s/profiles: run the tests first" % build)
    data = os.path.join(build, "coverage.profdata")
    run([tool("profdata"), "merge", "-sparse", "-o", data] + raw)
    programs = [os.path.join(build, "bin", p) for p in ("kelmo", "kelmo_tests")]
    programs += sorted(glob.glob(os.path.join(build, "bin", "*_replay")))
    programs = [p for p in programs if os.path.exists(p)]
    export = [tool("cov"), "export", "-instr-profile", data, programs[0]]
    for p in programs[1:]:
        export += ["-object", p]

    def ours(path):
        rel = os.path.relpath(path, source)
        return rel if rel.startswith(PARTS) else None

    # Each line's count, by file.
    counts = {}
    name = None
    for line in run(export + ["-format=lcov"]).splitlines():
        if line.startswith("SF:"):
            name = ours(line[3:])
        elif line.startswith("DA:") and name:
            n, c = line[3:].split(",")[:2]
            lines = counts.setdefault(name, {})
            lines[int(n)] = lines.get(int(n), 0) + int(c)

    # The compile-time functions: constexpr, and never run.
    texts = {}
    left = {}
    functions = json.loads(run(export + ["-format=text", "-skip-expansions"]))["data"][0]["functions"]
    for f in functions:
        if f["count"] != 0 or not f["regions"]:
            continue
        first = f["regions"][0]
        name = ours(f["filenames"][first[5]])
        if name is None:
            continue
        if name not in texts:
            with open(os.path.join(source, name), encoding="utf-8") as t:
                texts[name] = t.read().split("\n")
        head = " ".join(texts[name][max(0, first[0] - 3):first[0]])
        if re.search(r"\bconstexpr\b", head):
            left.setdefault(name, set()).update(range(first[0], first[2] + 1))

    rows = []
    total = [0, 0, 0, 0]  # lines and lines run, with the builders, then without
    spans = []
    for name in sorted(counts):
        lines = counts[name]
        out = left.get(name, set())
        kept = {n: c for n, c in lines.items() if not (n in out and c == 0)}
        hit = sum(1 for c in kept.values() if c > 0)
        rows.append((name, len(kept), len(kept) - hit))
        total[0] += len(lines)
        total[1] += sum(1 for c in lines.values() if c > 0)
        total[2] += len(kept)
        total[3] += hit
        if len(kept) < len(lines):
            spans.append("%s: %d lines, in %s" % (name, len(lines) - len(kept), ranges(out)))

    print("Line coverage of the kit and the program: the tests, the terminal tests and")
    print("the kept fuzz inputs (%d count files)" % len(raw))
    print("  %-28s %6s %7s %7s" % ("file", "lines", "missed", "cover"))
    for name, n, missed in rows:
        print("  %-28s %6d %7d %6.1f%%" % (name, n, missed, percent(n - missed, n)))
    print("  %-28s %6d %7d %6.1f%%" % ("total", total[2], total[2] - total[3],
                                        percent(total[3], total[2])))
    print("Left out: the functions that only the compiler runs (the tables built at")
    print("compile time), %d lines; with them the total is %.1f%% of %d lines." %
          (total[0] - total[2], percent(total[1], total[0]), total[0]))
    for s in spans:
        print("  " + s)
    figure = ("line coverage of the kit and the program: %.1f%% of %d lines "
              "(%.1f%% of %d with the compile-time table builders)" %
              (percent(total[3], total[2]), total[2], percent(total[1], total[0]), total[0]))
    with open(os.path.join(build, "coverage.txt"), "w") as t:
        t.write(figure + "\n")


def percent(part, whole):
    return 100.0 * part / whole if whole else 100.0


def ranges(numbers):
    """1-3, 7, 9-12 for the numbers given."""
    out = []
    for n in sorted(numbers):
        if out and out[-1][1] == n - 1:
            out[-1][1] = n
        else:
            out.append([n, n])
    return ", ".join("%d-%d" % (a, b) if a != b else "%d" % a for a, b in out)


main()
