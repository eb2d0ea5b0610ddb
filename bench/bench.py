#!/usr/bin/env python3
"""Conversion speed of scrivel against the copy limit and against its peers.

    bench/bench.py [--program build/scrivel] [--convert-bench build/convert_bench]
                   [--warm-memory build/warm_memory]
                   [--windows-program build-windows/scrivel.exe]
                   [--size 128] [--runs 9] [--work DIR] [--no-peers]

Makes corpora of --size MiB (Russian prose in Windows-1251; real Russian
text, the system's message catalogues, where msgunfmt is there; English
text, with CR LF and again with LF line ends; random bytes) and times, for
each, --runs rounds, each running every one of these once in turn (every
other round the other way round, a re-run still after its first run):
  scrivel     converting the corpus into a new document, with the
              translator it chooses;
  ... again   converting it again, over its own earlier document;
  ... no space taken first: the same with the reservation off
              (convert_bench --no-reserve);
  each translator the processor runs, forced (convert_bench);
  dd bs=1M    copying the finished document: reading and writing the same
              bytes, the limit a converter is held to;
  enscript    GNU enscript's RTF output (it cannot show Cyrillic);
  LibreOffice importing a 1 MiB slice as MS_1251 and saving RTF, scaled up
              to the corpus size (the peer that gets Cyrillic right);
each with MiB/s of input (of its best round), its ratio to the limit (the
median of the rounds' ratios, each to the limit's time in that round: the
figure a shared machine's passing load moves least) and the instructions
per input byte of each translator under callgrind on a 4 MiB slice, a
figure that does not move with the machine's load (valgrind runs no
AVX-512, so that row has none). Each row names the translator that ran,
chosen by the processor or forced for the whole run (convert_bench), and
every table the processor, so that figures from other machines are not
taken for these. Then a batch of 10,000 files of 4 KiB against cp
copying their documents, converted again over their earlier
documents against cp over its own earlier copies, with the system calls a
file, each pair in rounds too; and where wine and a Windows build are there,
2,000 such files under wine against cmd's copy.

Before every timed run, fresh memory is touched (--warm-memory): a virtual
machine hands freed memory back to its host after a few seconds, and a run
that has to take it back pays for its zeroing. As much as ten times a
corpus (at least 1 GiB, at most half the memory free): a run that makes a
document of a gibibyte and more, and dd's copy of it, take new pages from
more than that, and with 1 GiB warmed dd's times here went from 0.35 to
1.4 s.
"""
import argparse
import glob
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20

RUSSIAN_WORDS = (
    "в и не на я быть он с что а по это она этот к но они мы как из у который то за свой "
    "весь год от так о для ты же все тот мочь вы человек такой его сказать только или ещё "
    "бы себя один когда уже до время если сам другой вот говорить наш мой знать стать при "
    "чтобы дело жизнь кто первый очень два день её новый рука даже во со раз где там под "
    "можно ну какой после их работа без самый потом надо хотеть ли слово идти большой "
    "должен место иметь ничто ёлка подъезд съёмка объявление щётка").split()
ENGLISH_WORDS = (
    "the of and to a in is it you that he was for on are with as I his they be at one have "
    "this from or had by not word but what some we can out other were all there when up use "
    "your how said an each she which do their time if will way about many then them write "
    "would like so these her long make thing see him two has look more day could go come "
    "did number sound no most people my over know water than call first who may down side").split()


def prose(words, punctuation, size, rng):
    parts = []
    total = 0
    while total < size:
        line = []
        while sum(len(w) + 1 for w in line) < 66:
            word = rng.choice(words)
            if rng.random() < 0.12:
                word += rng.choice(punctuation)
            line.append(word)
        text = " ".join(line)
        text = text[0].upper() + text[1:] + "\r\n"
        parts.append(text)
        total += len(text)
    return "".join(parts)


def catalogues():
    """The system's Russian message catalogues (each English message and
    its translation, as gettext's msgunfmt gives them) in Windows-1251 with
    CR LF: real text no one here wrote, beside the made-up prose, whose
    ё, dashes and quotation marks are some ten times as dense. Empty
    without msgunfmt or catalogues."""
    if not shutil.which("msgunfmt"):
        return b""
    parts = []
    for path in sorted(glob.glob("/usr/share/locale/ru/LC_MESSAGES/*.mo")):
        # In the charset its header names (most are UTF-8, a few older ones KOI8-R).
        raw = subprocess.run(["msgunfmt", path], capture_output=True).stdout
        named = re.search(rb"charset=([A-Za-z0-9_-]+)", raw)
        try:
            po = raw.decode(named.group(1).decode() if named else "utf-8", "replace")
        except LookupError:
            po = raw.decode("utf-8", "replace")
        parts.append(po.replace("\r\n", "\n").replace("\n", "\r\n").encode("cp1251", "replace"))
    return b"".join(parts)


def make_corpora(work, size):
    rng = random.Random(1251)
    sample = 4 * MIB  # made once, repeated up to the size
    ru = prose(RUSSIAN_WORDS, [",", ".", " —", ":", "»", ";", "!", "?"], sample, rng)
    ru = ru.replace(" «", " ").encode("cp1251")
    en = prose(ENGLISH_WORDS, [",", ".", " -", ":", ";", "!", "?"], sample, rng).encode("ascii")
    rnd = rng.randbytes(sample)
    # The same English with LF line ends, as texts made on Unix have them.
    units = [("russian", ru), ("english", en), ("english-lf", en.replace(b"\r\n", b"\n")), ("random", rnd)]
    real = catalogues()
    if real:
        units.insert(1, ("russian-catalogues", real))
    corpora = {}
    for name, unit in units:
        path = os.path.join(work, name + ".txt")
        if not os.path.exists(path) or os.path.getsize(path) != size:
            with open(path, "wb") as f:
                left = size
                while left > 0:
                    f.write(unit[:left])
                    left -= min(left, len(unit))
        corpora[name] = path
    return corpora


WARM = None  # the command that warms the memory before each timed run


def timed(command, cwd, before=None):
    if before:
        before()
    os.sync()  # the last run's writes go out now, not in the middle of this one
    if WARM:
        subprocess.run(WARM, check=True)
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def in_rounds(commands, runs, cwd):
    """The times of each (command, before) in `runs` rounds, each round
    running every command once in turn: the machine's load, which drifts
    over a minute, then weighs on all of them alike. Every other round runs
    them the other way round, as what ran just before weighs on a run too
    (on a shared machine, measured up to a fifth); a command with nothing to
    do before it goes on following the one before it, as a re-run over
    that one's document must. A list a round, in the order given."""
    groups = []  # runs of indices that go together
    for k, (_, before) in enumerate(commands):
        if before is None and groups:
            groups[-1].append(k)
        else:
            groups.append([k])
    rounds = []
    for r in range(runs):
        times = [0.0] * len(commands)
        for group in (groups if r % 2 == 0 else groups[::-1]):
            for k in group:
                times[k] = timed(commands[k][0], cwd, commands[k][1])
        rounds.append(times)
    return rounds


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def processor():
    """The processor's model as /proc/cpuinfo names it, with its family and
    model numbers, which tell apart the generations one name may cover."""
    try:
        with open("/proc/cpuinfo") as f:
            info = f.read()
    except OSError:
        return "unknown processor"
    fields = {}
    for line in info.split("\n\n")[0].splitlines():
        key, _, value = line.partition(":")
        fields[key.strip()] = value.strip()
    return "%s (family %s, model %s)" % (fields.get("model name", "unknown processor"),
                                         fields.get("cpu family", "?"), fields.get("model", "?"))


def remove(path):
    def run():
        if os.path.exists(path):
            os.remove(path)
    return run


def slice_of(path, size, work):
    sliced = os.path.join(work, "slice-%d-%s" % (size, os.path.basename(path)))
    with open(path, "rb") as f, open(sliced, "wb") as out:
        out.write(f.read(size))
    return sliced


def instructions_per_byte(command, path, work):
    sliced = slice_of(path, 4 * MIB, work)
    out = os.path.join(work, "callgrind.out")
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command +
                            [os.path.basename(sliced)], cwd=work, capture_output=True, text=True)
    match = re.search(r"refs:\s+([\d,]+)", result.stderr)
    return int(match.group(1).replace(",", "")) / (4 * MIB) if match and result.returncode == 0 else float("nan")


def instructions_note(command, path, work):
    count = instructions_per_byte(command, path, work)
    return "%.2f instructions a byte" % count if count == count else "(not under valgrind)"


def translators(convert_bench):
    """The translators this processor runs, and the one scrivel chooses."""
    lines = subprocess.run([convert_bench, "--list"], check=True, capture_output=True,
                           text=True).stdout.split()
    return [name for name in lines if name != "chosen"][:-1], lines[-1]


def small_files(program, work, count, prefix=(), copy=None, again=False, runs=5):
    """Seconds for scrivel to convert `count` files of 4 KiB, and for
    `copy` (a function of the source and target directories giving a
    command) to copy their documents, in `runs` rounds, each running both
    in turn (in_rounds). With `again`, also the seconds to convert them
    over their earlier documents, and to copy over the earlier copies, in
    rounds as well: (first rounds, inputs[, rounds again])."""
    inputs = os.path.join(work, "small-%d" % count)
    target = os.path.join(work, "small-copies")
    documents = os.path.join(work, "small-documents")
    for directory in (inputs, target, documents):
        shutil.rmtree(directory, True)
        os.makedirs(directory)
    rng = random.Random(4)
    alphabet = b"abcdefgh \r\n\xe0\xe1\xf2"  # text, Cyrillic, line ends
    letters = bytes(alphabet[i % len(alphabet)] for i in range(256))
    for n in range(count):
        with open(os.path.join(inputs, "f%05d.txt" % n), "wb") as f:
            f.write(rng.randbytes(4096).translate(letters))
    convert = list(prefix) + [program, "*.txt"]
    # The documents cp copies: scrivel's own, made once beforehand.
    subprocess.run(convert, cwd=inputs, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for name in os.listdir(inputs):
        if name.endswith(".rtf"):
            shutil.move(os.path.join(inputs, name), documents)

    def clear_documents():
        for name in os.listdir(inputs):
            if name.endswith(".rtf"):
                os.remove(os.path.join(inputs, name))

    def clear_copies():
        shutil.rmtree(target, True)
        os.makedirs(target)
    first = in_rounds([(convert, clear_documents), (copy(documents, target), clear_copies)], runs, inputs)
    if not again:
        return first, inputs
    # Each over what its last round above left.
    rerun = in_rounds([(convert, None), (copy(documents, target), None)], runs, inputs)
    return first, inputs, rerun


def calls_per_file(program, directory, count):
    for name in os.listdir(directory):
        if name.endswith(".rtf"):
            os.remove(os.path.join(directory, name))
    result = subprocess.run(["strace", "-f", "-c", program, "*.txt"], cwd=directory,
                            capture_output=True, text=True)
    match = re.search(r"^100\.00\s+\S+\s+\S+\s+(\d+)", result.stderr, re.M)
    return int(match.group(1)) / count if match else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/scrivel")
    parser.add_argument("--convert-bench", default="build/convert_bench")
    parser.add_argument("--windows-program", default=None)
    parser.add_argument("--size", type=int, default=128, help="MiB per corpus")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--work", default=None, help="where the corpora go (default: a temporary directory)")
    parser.add_argument("--no-peers", action="store_true", help="scrivel, the limit and callgrind only")
    parser.add_argument("--warm-memory", default=None, help="a program run before each timed run")
    args = parser.parse_args()
    global WARM
    if args.warm_memory:
        with open("/proc/meminfo") as f:
            free_mib = int(re.search(r"MemAvailable:\s+(\d+)", f.read()).group(1)) // 1024
        WARM = [os.path.abspath(args.warm_memory), str(max(1024, min(10 * args.size, free_mib // 2)))]
    program = os.path.abspath(args.program)
    convert_bench = os.path.abspath(args.convert_bench)
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="scrivel-bench-")
    os.makedirs(work, exist_ok=True)
    size = args.size * MIB
    corpora = make_corpora(work, size)
    profile = os.path.join(work, "lo-profile")
    running, chosen = translators(convert_bench)
    cpu = processor()
    print("on %s: translators this processor runs: %s; scrivel chooses %s" % (cpu, ", ".join(running), chosen))

    for name, path in corpora.items():
        base = os.path.splitext(os.path.basename(path))[0]
        document = os.path.join(work, base + ".rtf")
        copy = os.path.join(work, "copy.rtf")
        # Each row: label, command, what to do before it, a note, and the
        # input it times as a share of the corpus. dd comes after the
        # converters, which leave it the document to copy.
        rows = [("scrivel (%s, chosen)" % chosen, [program, os.path.basename(path)], remove(document),
                 instructions_note([program], path, work), 1),
                ("  again, over its document", [program, os.path.basename(path)], None,
                 "overwrites or empties it", 1),
                ("  no space taken first", [convert_bench, "--no-reserve", chosen, os.path.basename(path)],
                 remove(document), "convert_bench --no-reserve", 1)]
        for translator in running:
            rows.append(("  %s, forced" % translator, [convert_bench, translator, os.path.basename(path)],
                         remove(document), instructions_note([convert_bench, translator], path, work), 1))
        rows.append(("dd bs=1M (the limit)", ["dd", "if=" + document, "of=" + copy, "bs=1M", "status=none"],
                     remove(copy), None, 1))
        if not args.no_peers:
            enscript_out = os.path.join(work, "enscript.rtf")
            rows.append(("enscript --language=rtf",
                         ["enscript", "--quiet", "--language=rtf", "-o", enscript_out, path],
                         remove(enscript_out), "cannot show Cyrillic", 1))
            sliced = slice_of(path, MIB, work)
            outdir = os.path.join(work, "lo-out")
            rows.append(("LibreOffice (1 MiB, scaled)",
                         ["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                          "--infilter=Text (encoded):MS_1251,CRLF,Courier New,ru",
                          "--convert-to", "rtf", "--outdir", outdir, sliced],
                         None, "gets Cyrillic right", MIB / size))
        rounds = in_rounds([(command, before) for _, command, before, _, _ in rows], args.runs, work)
        doc_mib = os.path.getsize(document) / MIB
        at_limit = len(running) + 3
        table = []
        for k, (label, _, _, note, share) in enumerate(rows):
            best = min(times[k] for times in rounds) / share
            ratio = median([times[k] / times[at_limit] for times in rounds]) / share
            table.append((label, best, ratio, note or "copies the %.0f MiB document" % doc_mib))
        print("\n%s: %d MiB in, %.0f MiB of RTF out, on %s (%d rounds, each running every row in turn, "
              "every other one the other way)" % (name, args.size, doc_mib, cpu, args.runs))
        print("  %-28s %9s %9s %9s  %s" % ("", "best s", "MiB/s", "x limit", "(median of the rounds)"))
        for label, seconds, ratio, note in table:
            print("  %-28s %9.3f %9.1f %9.2f  %s" % (label, seconds, args.size / seconds, ratio, note))
        os.remove(document)

    count = 10000
    first, directory, rerun = small_files(
        program, work, count, copy=lambda source, target: ["sh", "-c", 'cp "$0"/*.rtf "$1"/',
                                                            source, target], again=True)
    scrivel, copied = (min(times) for times in zip(*first))
    again, copied_again = (min(times) for times in zip(*rerun))
    print("\n%d files of 4 KiB, on %s (best of 5 rounds, each running scrivel and cp in turn; "
          "ratios the medians of the rounds')" % (count, cpu))
    print("  %-28s %9.3f s  %6.1f us a file  %.2f x cp, %.1f system calls a file" % (
        "scrivel (%s, chosen)" % chosen, scrivel, scrivel / count * 1e6, median([s / c for s, c in first]),
        calls_per_file(program, directory, count)))
    print("  %-28s %9.3f s  %6.1f us a file" % ("cp of their documents", copied, copied / count * 1e6))
    print("  %-28s %9.3f s  %6.1f us a file  %.2f x its first run, %.2f x cp again" % (
        "scrivel again, over them", again, again / count * 1e6,
        median([a[0] / f[0] for a, f in zip(rerun, first)]), median([s / c for s, c in rerun])))
    print("  %-28s %9.3f s  %6.1f us a file" % ("cp again, over its copies", copied_again,
                                               copied_again / count * 1e6))
    if args.windows_program and shutil.which("wine"):
        count = 2000
        windows = os.path.abspath(args.windows_program)

        def wine_copy(source, target):
            return ["wine", "cmd", "/c", "copy", "/y", "Z:" + source.replace("/", "\\") + "\\*.rtf",
                    "Z:" + target.replace("/", "\\") + "\\"]
        first, _ = small_files(windows, work, count, prefix=["wine"], copy=wine_copy)
        scrivel, copied = (min(times) for times in zip(*first))
        print("\n%d files of 4 KiB under wine (best of 5 rounds, each running both in turn; "
              "the ratio the median of the rounds')" % count)
        print("  %-28s %9.3f s  %6.1f us a file  %.2f x copy" % (
            "scrivel.exe", scrivel, scrivel / count * 1e6, median([s / c for s, c in first])))
        print("  %-28s %9.3f s  %6.1f us a file" % ("cmd /c copy", copied, copied / count * 1e6))
    if not args.work:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
