#!/usr/bin/env python3
"""Converts one set of inputs with two builds and compares the documents.

    same_documents.py --first PATH --second PATH [--second-prefix 'wine']

Each build converts its own copy of the inputs, in a directory of its own;
every document must be byte for byte the same. Among the inputs is one
larger than a 32-bit build maps at once, with a CR LF pair split by the
seam between two views.
"""
import argparse
import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from expected import only_notices  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "samples")
VIEW = 64 << 20  # what a 32-bit build maps at once


def inputs():
    rng = random.Random(1251)
    made = {
        "all-bytes.txt": bytes(range(256)) * 16,
        "line-ends.txt": b"a\r\nb\nc\rd\n\re\r\r\nf\r\n\n" * 100,
        "random.txt": bytes(rng.randrange(256) for _ in range(200000)),
        "cyrillic.txt": bytes(rng.choice(b"\xe0\xe1\xe2\xab\xbb\x84\x93\x94\x96\x97 \r\n\t")
                              for _ in range(100000)),
        "README": b"no extension",
        "a.b.c": b"two dots",
        "digit-first.txt": b"1251 starts with a digit",
        "blank-first.txt": b"  starts with blanks",
    }
    seam = bytearray(b"x" * (VIEW + 4096))
    seam[VIEW - 1:VIEW + 1] = b"\r\n"
    seam[2 * 4096] = 0xAB
    made["seam.txt"] = bytes(seam)
    for name in os.listdir(SAMPLES):
        with open(os.path.join(SAMPLES, name), "rb") as f:
            made["sample-" + name] = f.read()
    return made


def convert(program, prefix, files):
    directory = tempfile.mkdtemp(prefix="scrivel-same-")
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    result = subprocess.run(prefix + [program, "*"], cwd=directory, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=600)
    if result.returncode != 0 or not only_notices(result.stderr):
        sys.exit("%s failed with %d: %r" % (program, result.returncode, result.stderr))
    return directory, sorted(result.stderr.replace(b"\r\n", b"\n").split(b"\n"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--first", required=True)
    parser.add_argument("--second", required=True)
    parser.add_argument("--first-prefix", default="")
    parser.add_argument("--second-prefix", default="")
    args = parser.parse_args()
    files = inputs()
    first, first_notices = convert(os.path.abspath(args.first), shlex.split(args.first_prefix), files)
    second, second_notices = convert(os.path.abspath(args.second), shlex.split(args.second_prefix), files)
    try:
        if first_notices != second_notices:
            sys.exit("the builds give other notices: %r, %r" % (first_notices, second_notices))
        names = sorted(set(os.listdir(first)) | set(os.listdir(second)))
        documents = [n for n in names if n.endswith(".rtf")]
        differ = []
        for name in names:
            paths = [os.path.join(d, name) for d in (first, second)]
            if not all(os.path.exists(p) for p in paths):
                differ.append(name + " (only one build wrote it)")
                continue
            with open(paths[0], "rb") as a, open(paths[1], "rb") as b:
                if a.read() != b.read():
                    differ.append(name)
        print("%d documents compared" % len(documents))
        if len(documents) != len(files) or differ:
            sys.exit("documents differ: " + ", ".join(differ))
    finally:
        shutil.rmtree(first, True)
        shutil.rmtree(second, True)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
