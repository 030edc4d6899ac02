# reference.py: the annotation rules of kelmo, written apart from the
# program, for bench/run.sh to check every annotated file it times against.
# The text-stream rules (Ctrl-Z ends the text, CR LF reads as LF, LF is
# written as CR LF, lines come in pieces of 300 characters, zero bytes
# included), the key split, the duplicate rule and the classifier's
# segment machine.
#
# python3 reference.py FILE writes, in the current folder, the annotation
# of FILE itself (first.ann) and of a second copy of it read straight after
# the first (next.ann): every later copy of a repeated file is annotated as
# that second one.
import sys

def cls(b):
    if b == 0 or b == 0x20: return 1
    if b < 0x20 or b >= 0x7F: return 0
    if b in b'"#.@^_`~': return 2
    if b == 0x2C: return 3
    if b == 0x3B: return 4
    return 5

def step(s, c, n):
    if s == 0:
        if c == 5: return 51
        if c == 2: return 1
        if c == 4: return 5 if n == 4 else 58
        if c == 3: return {1: 56, 3: 3, 4: 4, 2: 2, 5: 2}.get(n, 99)
        return 99
    if s in (1, 2):
        if c == 5: return 51 if s == 1 else 53
        return s if c in (2, 3, 4) else 99
    if s == 3: return 4 if n == 4 else 3 if n == 3 else 55
    if s == 4: return 4 if n == 4 else 57
    return 5 if n == 4 else 58

single = {51: b"ge", 52: b"gw", 53: b"au", 54: b"aw", 55: b"sc", 56: b"aw", 57: b"sm", 58: b"sl"}

def keyclass(key):
    if not key: return b"nv"
    k = key + b"\0"
    pos, multi = 0, False
    while True:
        s = 0
        while k[pos] != 0 and s < 50:
            s = step(s, cls(k[pos]), cls(k[pos + 1]))
            pos += 1
        if s < 50: s = 52 if s == 1 else 54
        if s == 99: return b"nv"
        if k[pos] == 0: break
        multi = True
    if not multi: return single[s]
    return b"sw" if s in (52, 54, 56) else b"sq"

def lines(data):
    z = data.find(b"\x1a")
    if z >= 0: data = data[:z]
    ls = data.replace(b"\r\n", b"\n").split(b"\n")
    if ls[-1] == b"": ls.pop()
    for l in ls:
        for i in range(0, max(len(l), 1), 300):
            yield l[i:i + 300]

def annotate(data):
    prev, out = b"", []
    for l in lines(data):
        # A zero byte ends the key as a blank does; up to the first dollar
        # sign it is part of the separator and goes with it, and in the
        # remainder it is written as it is.
        r = 1 if l[:1] == b"=" else 0
        key = bytearray()
        while r < len(l) and l[r] not in (0x20, 0):
            if l[r] == 0x24:
                if l[r + 1:r + 2] != b"$": break
                r += 1
            key.append(l[r])
            r += 1
        key = bytes(key)
        d = l.find(b"$", r)
        rest = l[d:] if d >= 0 else b""
        code = b"dp" if key == prev else keyclass(key)
        out.append(b"=" + key.replace(b"$", b"$$") + b" " + code + b" " + rest + b"\r\n")
        prev = key
    return out

data = open(sys.argv[1], "rb").read()
one = len(annotate(data))
both = annotate(data + data)
open("first.ann", "wb").write(b"".join(both[:one]))
open("next.ann", "wb").write(b"".join(both[one:]))
