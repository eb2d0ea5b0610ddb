#!/usr/bin/env python3
"""An input larger than 4 GiB converts completely and byte for byte.

    huge_test.py --program PATH [--prefix CMD]

The input is a sparse file of 4 GiB and a little more, zero bytes but for a
few marks: text at the start and the end, and a CR LF pair split across the
4 GiB line, where a 32-bit size or count would wrap. Its document (each zero
byte is 4 bytes of RTF) is about 16 GiB: with less room than that on the
disk the test is skipped, saying so (exit status 77).
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from expected import NOTICES, PAR, START, TRAILER

ZERO = b"\\'00"
SKIP = 77

FOUR_GIB = 1 << 32
SIZE = FOUR_GIB + (1 << 16) + 3


def make_input(path):
    with open(path, "wb") as f:
        f.write(b"start\r\n")
        f.seek(FOUR_GIB - 1)
        f.write(b"\r\n")
        f.seek(SIZE - 3)
        f.write(b"end")
    # The document: what each stretch of the input becomes.
    return [START + b"start" + PAR,
            (ZERO, FOUR_GIB - 1 - 7),
            PAR,
            (ZERO, SIZE - 3 - (FOUR_GIB + 1)),
            b"end" + TRAILER]


def compare(path, segments):
    """Reads the document once, checking it against the segments in order."""
    chunk = 1 << 24
    with open(path, "rb") as f:
        at = 0
        for segment in segments:
            if isinstance(segment, bytes):
                got = f.read(len(segment))
                if got != segment:
                    return "at byte %d: expected %r, found %r" % (at, segment[:80], got[:80])
                at += len(segment)
                continue
            unit, count = segment
            block = unit * (chunk // len(unit))
            left = count * len(unit)
            while left > 0:
                want = block[:min(left, len(block))]
                got = f.read(len(want))
                if got != want:
                    return "at byte %d: the run of %r breaks off: %r" % (at, unit, got[:80])
                at += len(want)
                left -= len(want)
        extra = f.read(1)
        if extra:
            return "at byte %d: the document goes on past its end" % at
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--prefix", default="")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="scrivel-huge-")
    try:
        needed = 4 * SIZE + START.__len__() + (2 << 30)  # the document and 2 GiB to spare
        free = shutil.disk_usage(work).free
        if free < needed:
            print("skipped: the %.1f GiB document needs %.1f GiB free, %s has %.1f GiB"
                  % (4 * SIZE / 2**30, needed / 2**30, work, free / 2**30))
            return SKIP
        segments = make_input(os.path.join(work, "huge.txt"))
        result = subprocess.run(shlex.split(args.prefix) + [os.path.abspath(args.program), "huge.txt"],
                                cwd=work, capture_output=True, timeout=3000)
        # Mostly zero bytes: no text, which the run says.
        notice = b"scrivel: huge.txt: " + NOTICES["binary"] + b"\n"
        if result.returncode != 0 or result.stderr.replace(b"\r\n", b"\n") != notice or result.stdout:
            print("the conversion failed with %d: %r" % (result.returncode, result.stderr))
            return 1
        problem = compare(os.path.join(work, "huge.rtf"), segments)
        if problem:
            print("the document is wrong " + problem)
            return 1
        print("a %d-byte input gave its %d-byte document exactly"
              % (SIZE, os.path.getsize(os.path.join(work, "huge.rtf"))))
        print("1 passed, 0 failed")
        return 0
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    sys.exit(main())
