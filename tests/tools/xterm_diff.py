#!/usr/bin/env python3
"""Differential test of the engine against xterm.

Generates random control-sequence streams, feeds each to a real xterm on a
virtual display and to kestrum-replay, and compares the final screens as text.
xterm prints its screen through its printer pipe (CSI i with printerExtent),
one page per stream, so one xterm serves a whole batch.

  xterm_diff.py --replay build/src/vt/tools/kestrum-replay --count 2000
  xterm_diff.py --replay ... --show FILE      # one stream, both screens
Differences are written to --out (one .bin stream per difference, shrunk to
the fewest tokens that still differ unless --no-shrink).
Needs xterm and Xvfb (xvfb-run); runs without a display of its own.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time
import unicodedata

SIZES = [(10, 4), (20, 6), (80, 24), (5, 3)]

# The child xterm runs: raw terminal, then for each stream a full reset, the
# stream, a cancel of any unfinished sequence and a page print; at the end a
# DA1 query whose reply proves xterm has processed everything. A page that does
# not come within 20 s ends the batch: the pages before it stay valid.
CHILD = r'''
import os, sys, time, tty
fd = sys.stdin.fileno()
tty.setraw(fd)
streams = open(sys.argv[1], "rb").read().split(b"\0SPLIT\0")
printed = sys.argv[2]
out = sys.stdout.buffer
seen = offset = 0


def pages():
    # Only the bytes added since the last look: the file grows to hundreds of
    # kilobytes over a batch and is polled every few milliseconds.
    global seen, offset
    try:
        with open(printed, "rb") as f:
            f.seek(offset)
            new = f.read()
    except FileNotFoundError:
        return 0
    offset += len(new)
    seen += new.count(b"\f")
    return seen


for i, s in enumerate(streams):
    # RIS does not take xterm back to the normal screen, nor clear the alternate
    # screen or its saved cursor: leave it first, then clear it and save its
    # cursor at home through 1049 (which saves and restores the normal one).
    out.write(b"\x1b[?1049l\x1b[?47l\x1bc\x1b[?40l\x1b[?1049h\x1b7\x1b[?1049l" + s +
              b"\x18\x1b[0m\x1b[r\x1b[i")
    out.flush()
    # Every print starts its own printer process: wait for this page before the
    # next one can overtake it.
    deadline = time.monotonic() + 20
    while pages() <= i:
        if time.monotonic() > deadline:
            sys.exit(1)
        time.sleep(0.002)
out.write(b"\x1b[c")
out.flush()
got = b""
while not got.endswith(b"c"):
    got += os.read(fd, 64)
'''


def esc(s):
    return s.encode()


class Gen:
    def __init__(self, rng, cols, rows):
        self.r = rng
        self.cols = cols
        self.rows = rows

    def n(self, hi=None):
        hi = hi or max(self.cols, self.rows) + 2
        return self.r.randint(0, hi)

    def token(self, kind=None):
        r = self.r
        k = r.randrange(40) if kind is None else kind
        if k < 8:
            return esc("".join(r.choice("abcdefghijklmnopqrstuvwxyz0123456789")
                               for _ in range(r.randint(1, self.cols + 3))))
        if k == 8:
            return r.choice(["中", "日本", "界", "a中b"]).encode()
        if k == 9:
            return r.choice(["e\u0301", "a\u0308\u0323", "中\u0301"]).encode()
        if k == 10:
            return r.choice([b"\r", b"\n", b"\b", b"\t", b"\x0b", b"\x0c", b"\r\n"])
        if k == 11:
            return esc(f"\x1b[{self.n()};{self.n()}H")
        if k == 12:
            return esc(f"\x1b[{self.n()}{r.choice('ABCDEFGd`ae')}")
        if k == 13:
            t = r.randint(0, self.rows)
            return esc(f"\x1b[{t};{r.randint(0, self.rows + 1)}r")
        if k == 14:
            return esc(f"\x1b[{r.choice(['', '0', '1', '2'])}J")
        if k == 15:
            return esc(f"\x1b[{r.choice(['', '0', '1', '2'])}K")
        if k == 16:
            return esc(f"\x1b[{self.n()}X")
        if k == 17:
            return esc(f"\x1b[{self.n()}{r.choice('@P')}")
        if k == 18:
            return esc(f"\x1b[{self.n(self.rows + 1)}{r.choice('LM')}")
        if k == 19:
            return esc(f"\x1b[{self.n(self.rows + 1)}{r.choice('ST')}")
        if k == 20:
            return r.choice([b"\x1bD", b"\x1bM", b"\x1bE"])
        if k == 21:
            return r.choice([b"\x1b7", b"\x1b8", b"\x1b[s", b"\x1b[u"])
        if k == 22:
            return r.choice([b"\x1bH", b"\x1b[g", b"\x1b[3g", b"\x1b[0g"])
        if k == 23:
            return esc(f"\x1b[{self.n(4)}{r.choice('IZ')}")
        if k == 24:
            return esc("\x1b[" + ";".join(str(r.choice([0, 1, 4, 7, 31, 42, 22, 27, 39]))
                                          for _ in range(r.randint(1, 3))) + "m")
        if k == 25:
            return r.choice([b"\x1b(0lqkxmj\x1b(B", b"\x1b)0\x0eqq\x0f", b"\x1b(0", b"\x1b(B"])
        if k == 26:
            return esc(f"\x1b[?7{r.choice('hl')}")
        if k == 27:
            return esc(f"\x1b[4{r.choice('hl')}")
        if k == 28:
            return esc(f"\x1b[?6{r.choice('hl')}")
        if k == 29:
            return esc(f"x\x1b[{self.n(5)}b")
        if k == 30:
            return b"\x1b#8"
        if k == 31:
            return esc(f"\x1b[{r.choice([0, 1, 2])}\"q")
        if k == 32:
            return esc(f"\x1b[?{r.choice(['', '0', '1', '2'])}{r.choice('JK')}")
        if k == 33:
            return esc(f"\x1b[?1049{r.choice('hl')}")
        if k == 34:
            return esc(f"\x1b[?{r.choice(['47', '1047', '1048'])}{r.choice('hl')}")
        if k == 35:
            return esc(f"\x1b[20{r.choice('hl')}")
        # No DECCOLM: xterm resizes its window for it, Kestrum never does.
        if k == 37:
            return b"\x1b[!p"
        if k == 38:
            return esc(f"\x1b[{self.n()}G")
        return esc("".join(r.choice("XYZ ") for _ in range(r.randint(1, 4))))

    def stream(self, length):
        return [self.token() for _ in range(length)]


def xterm_batch(streams, cols, rows, tmp):
    """Final screens of one xterm fed the batch, in order: one for each page it
    printed, which may be fewer than the streams."""
    data = os.path.join(tmp, "streams")
    with open(data, "wb") as f:
        f.write(b"\0SPLIT\0".join(streams))
    child = os.path.join(tmp, "child.py")
    with open(child, "w") as f:
        f.write(CHILD)
    printed = os.path.join(tmp, "printed")
    done = printed + ".done"
    for path in (printed, done):
        if os.path.exists(path):
            os.remove(path)
    res = [
        # The printer outlives xterm by a moment: it marks when it has written all.
        f"XTerm*printerCommand: cat >> {printed}; touch {done}",
        "XTerm*printAttributes: 0",
        "XTerm*printerExtent: true",
        "XTerm*printerFormFeed: true",
        "XTerm*printerNewLine: true",
        "XTerm*printerAutoClose: false",
        "XTerm*c132: false",
        # Jump scroll defers a scroll, and an erase that comes while one is
        # pending acts differently (EL 1 keeps a pending wrap, DECSEL 1 and
        # DECSED 1 erase protected characters on the line scrolled in): the
        # screen would depend on when xterm redraws.
        "XTerm*jumpScroll: false",
    ]
    cmd = ["xterm", "-geometry", f"{cols}x{rows}", "-u8", "-fa", "", "-fn", "fixed"]
    for r in res:
        cmd += ["-xrm", r]
    cmd += ["-e", sys.executable, child, data, printed]
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    try:
        # A loaded machine prints a page in well under a second.
        subprocess.run(cmd, env=env, timeout=60 + len(streams), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        pass
    deadline = time.monotonic() + 30
    while not os.path.exists(done) and time.monotonic() < deadline:
        time.sleep(0.01)
    if not os.path.exists(printed):
        return []
    with open(printed, "rb") as f:
        # The text after the last form feed is not a whole page.
        pages = f.read().decode("utf-8", "replace").split("\f")[:-1]
    return [normalise(p.split("\n"), rows) for p in pages[:len(streams)]]


def xterm_screens(streams, cols, rows, tmp):
    """Final screens of xterm for each stream (lists of lines), None for a stream
    xterm printed no page for in two tries. A batch that ends early goes on in
    a new xterm from the first stream without a page."""
    screens = []
    tries = 0
    while len(screens) < len(streams):
        got = xterm_batch(streams[len(screens):], cols, rows, tmp)
        if got:
            screens += got
            tries = 0
            continue
        tries += 1
        if tries == 2:
            print(f"xterm printed no page for {streams[len(screens)]!r}", file=sys.stderr,
                  flush=True)
            screens.append(None)
            tries = 0
    return screens


def halves(line):
    """xterm prints the right half of a wide character as U+FFFF, and keeps it
    when the left half is overwritten: after a wide character it is dropped,
    anywhere else it shows as a blank."""
    out = []
    after_wide = False
    for c in line:
        if c == "\uffff":
            if not after_wide:
                out.append(" ")
            after_wide = False
        elif unicodedata.combining(c):
            out.append(c)
        else:
            out.append(c)
            after_wide = unicodedata.east_asian_width(c) in "WF"
    return "".join(out)


def normalise(lines, rows):
    lines = [unicodedata.normalize("NFC", halves(l.rstrip("\r"))).rstrip(" ") for l in lines]
    lines = (lines + [""] * rows)[:rows]
    return lines


def kestrum_screen(replay, stream, cols, rows, tmp):
    path = os.path.join(tmp, "one")
    with open(path, "wb") as f:
        f.write(stream)
    out = subprocess.run([replay, "--cols", str(cols), "--rows", str(rows), path],
                         capture_output=True, check=True, timeout=60).stdout
    return normalise(out.decode("utf-8", "replace").split("\n"), rows)


def differs(replay, streams, cols, rows, tmp):
    theirs = xterm_screens(streams, cols, rows, tmp)
    return [theirs[i] is not None and theirs[i] != kestrum_screen(replay, s, cols, rows, tmp)
            for i, s in enumerate(streams)]


def shrink(replay, tokens, cols, rows, tmp):
    """Drops tokens while the difference stays. Each round tries every single
    token in one batch, then all the droppable ones at once, which usually
    holds and saves most rounds."""
    while True:
        candidates = [tokens[:i] + tokens[i + 1:] for i in range(len(tokens))]
        if not candidates:
            return tokens
        flags = differs(replay, [b"".join(c) for c in candidates], cols, rows, tmp)
        droppable = [i for i, f in enumerate(flags) if f]
        if not droppable:
            return tokens
        rest = [t for i, t in enumerate(tokens) if i not in droppable]
        if len(droppable) > 1 and differs(replay, [b"".join(rest)], cols, rows, tmp)[0]:
            tokens = rest
        else:
            tokens = candidates[droppable[0]]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--replay", required=True)
    ap.add_argument("--count", type=int, default=1000, help="streams per size")
    ap.add_argument("--length", type=int, default=24, help="tokens per stream")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--batch", type=int, default=250)
    ap.add_argument("--out", default="xterm-diff")
    ap.add_argument("--no-shrink", action="store_true")
    ap.add_argument("--show", help="a stream file to show on both sides")
    ap.add_argument("--size", help="COLSxROWS for --show")
    ap.add_argument("--sizes", help="COLSxROWS,... instead of the usual four")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("needs a display: run under xvfb-run -a")

    with tempfile.TemporaryDirectory() as tmp:
        if args.show:
            cols, rows = map(int, args.size.split("x"))
            data = open(args.show, "rb").read()
            print("xterm:\n" + "\n".join(f"|{l}|" for l in xterm_screens([data], cols, rows, tmp)[0] or []))
            print("kestrum:\n" + "\n".join(f"|{l}|" for l in kestrum_screen(args.replay, data, cols, rows, tmp)))
            return
        os.makedirs(args.out, exist_ok=True)
        began = time.monotonic()
        total = found = artifacts = 0
        sizes = SIZES
        if args.sizes:
            sizes = [tuple(map(int, z.split("x"))) for z in args.sizes.split(",")]
        for cols, rows in sizes:
            gen = Gen(random.Random(f"{args.seed}-{cols}x{rows}"), cols, rows)
            here = 0
            for start in range(0, args.count, args.batch):
                batch = [gen.stream(args.length) for _ in range(min(args.batch, args.count - start))]
                flags = differs(args.replay, [b"".join(t) for t in batch], cols, rows, tmp)
                total += len(batch)
                for i, (tokens, bad) in enumerate(zip(batch, flags)):
                    if not bad:
                        continue
                    # A stream must differ on its own, in a fresh xterm: anything
                    # else is state a previous stream left behind in xterm.
                    if not differs(args.replay, [b"".join(tokens)], cols, rows, tmp)[0]:
                        artifacts += 1
                        print(f"not on its own: {cols}x{rows} #{start + i} {b''.join(tokens)!r}",
                              flush=True)
                        continue
                    found += 1
                    here += 1
                    if not args.no_shrink:
                        small = shrink(args.replay, tokens, cols, rows, tmp)
                        if differs(args.replay, [b"".join(small)], cols, rows, tmp)[0]:
                            tokens = small
                    name = os.path.join(args.out, f"{cols}x{rows}-{start + i}.bin")
                    with open(name, "wb") as f:
                        f.write(b"".join(tokens))
                    print(f"difference: {name} {b''.join(tokens)!r}", flush=True)
                print(f"{cols}x{rows}: {start + len(batch)} streams, {here} differences, "
                      f"{time.monotonic() - began:.0f} s", file=sys.stderr, flush=True)
        print(f"streams: {total}, differences: {found}, not on their own: {artifacts}")


if __name__ == "__main__":
    main()
