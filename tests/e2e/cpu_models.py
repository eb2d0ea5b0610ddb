#!/usr/bin/env python3
"""The translators on processors this machine is not, under qemu.

    cpu_models.py --program PATH --unit-tests PATH [--qemu qemu-x86_64]

For each CPU model below, run under qemu's user mode (qemu-x86_64 -cpu
MODEL): the translator tests, which must pass and show that the program
chooses the translator the model's instructions allow; and the program on a
set of inputs, whose documents must be the format's, byte for byte, as the
scalar reference has them. The model of this machine itself runs natively in
the other suites; qemu runs no AVX-512.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from expected import document_of, only_notices  # noqa: E402

SAMPLES = os.path.join(HERE, "..", "..", "samples")

# The model, and the translator it must choose.
MODELS = [
    ("qemu64", "sse2"),          # no SSSE3
    ("Nehalem", "ssse3"),        # no AVX2
    ("Haswell,-bmi2", "ssse3"),  # AVX2 without BMI2
    ("Haswell", "avx2"),
]


def inputs():
    rng = random.Random(866)
    made = {
        "all-bytes.txt": bytes(range(256)) * 64,
        "line-ends.txt": b"a\r\nb\nc\rd\n\re\r\r\nf\r\n\n" * 300,
        "random.txt": rng.randbytes(100000),
        "cyrillic.txt": bytes(rng.choice(b"\xe0\xe1\xe2\xb8\xab\xbb\x84\x93\x94\x96\x97 ,.\r\n\t")
                              for _ in range(100000)),
        "english.txt": b"".join(b"word " * rng.randrange(1, 20) + b"\r\n" for _ in range(3000)),
        "digit-first.txt": b"1251 starts with a digit",
    }
    for name in os.listdir(SAMPLES):
        with open(os.path.join(SAMPLES, name), "rb") as f:
            made["sample-" + name] = f.read()
    return made


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--unit-tests", required=True)
    parser.add_argument("--qemu", default="qemu-x86_64")
    args = parser.parse_args()
    if not shutil.which(args.qemu):
        sys.exit("%s is not installed (scripts/setup test installs qemu-user)" % args.qemu)
    files = inputs()
    failed = 0
    for model, expected in MODELS:
        qemu = [args.qemu, "-cpu", model]
        tests = subprocess.run(qemu + [os.path.abspath(args.unit_tests), "--gtest_filter=Translators.*:TranslateBody.*"],
                               capture_output=True, text=True, timeout=1200)
        runs = [line.split()[1] for line in tests.stdout.splitlines() if line.startswith("  runs ")]
        chosen = runs[-1] if runs else None
        problems = []
        if tests.returncode != 0:
            problems.append("the translator tests failed:\n" + tests.stdout[-3000:])
        if chosen != expected:
            problems.append("chose %s, not %s (runs: %s)" % (chosen, expected, ", ".join(runs)))
        work = tempfile.mkdtemp(prefix="scrivel-cpu-")
        try:
            for name, data in files.items():
                with open(os.path.join(work, name), "wb") as f:
                    f.write(data)
            result = subprocess.run(qemu + [os.path.abspath(args.program), "*"], cwd=work,
                                    capture_output=True, timeout=600)
            # qemu says which of the model's features it cannot give.
            stderr = b"".join(line for line in result.stderr.splitlines(keepends=True)
                              if not line.startswith(b"qemu-x86_64: warning:"))
            if result.returncode != 0 or not only_notices(stderr):
                problems.append("the program failed with %d: %r" % (result.returncode, stderr))
            for name, data in files.items():
                with open(os.path.join(work, name.rsplit(".", 1)[0] + ".rtf"), "rb") as f:
                    if f.read() != document_of(data):
                        problems.append(name + "'s document is not the format's")
        finally:
            shutil.rmtree(work, True)
        print("%-14s chooses %-6s (runs %s): %s" % (model, chosen, ", ".join(runs),
                                                     "; ".join(problems) if problems else "ok"))
        failed += bool(problems)
    print("%d passed, %d failed" % (len(MODELS) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
