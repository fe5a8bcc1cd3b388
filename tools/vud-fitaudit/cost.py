#!/usr/bin/python3
"""cost.py CASES --base PATH [--tool PATH] [--data DIR] [-j JOBS] [--out FILE] [--ratio R]

Runs every case of CASES through two builds of vud-fitaudit (--tool, this build's, and --base, an earlier one) under
valgrind's callgrind and prints one line per case: the sum of squares of each, their ratio, the instructions counted
inside the fit (the tool's AuditedFit, or CVudDoc::FitFilteredExponentials for filt) of each, and their ratio. A case
is marked
  HIGHER  where this build ends more than 1e-9 (relative) above the base,
  LOWER   where it ends more than 1e-9 below,
  COST    where both end within 1e-9 of each other and this build counts more than R (default 1.2) times the base's
          instructions,
  SAID    where the note differs between the builds, with the notes.
Instructions do not move with the machine's load, so the figures repeat.

A line of CASES: FILE ENTRY A B KIND N [TAU] (cases.txt expanded by expand.py), or a filt placement as in
filtered_cases.txt (FILE ENTRY GREEN_LEFT GREEN_RIGHT N HZ RED_LEFT RED_RIGHT BLUE, marked by the word filt before it:
filt FILE ...). '#' starts a comment. Results are kept in --cache by the build's binary and the case."""
import hashlib, json, os, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))


def arg(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


TOOL = arg("--tool", os.path.join(HERE, "../../build/bench/tools/vud-fitaudit/vud-fitaudit"))
BASE = arg("--base", None)
DATA = arg("--data", os.path.join(HERE, "../../../shared/testdata"))
JOBS = int(arg("-j", "4"))
RATIO = float(arg("--ratio", "1.2"))
CACHE = arg("--cache", os.path.join(tempfile.gettempdir(), "vud-fitcost-cache.json"))


def command(tool, words):
    if words[0] == "filt":
        f, e, a, b, n, hz, r0, r1, blue = words[1:10]
        return [tool, os.path.join(DATA, f), e, a, b, "filt", n, hz, "--red", r0, r1, "--blue", blue]
    f = words[0]
    path = f if os.path.isabs(f) else os.path.join(DATA, f)
    return [tool, path] + words[1:]


def binary_id(tool):
    st = os.stat(tool)
    return hashlib.sha1(f"{os.path.realpath(tool)} {st.st_size} {st.st_mtime_ns}".encode()).hexdigest()[:16]


def counted(tool, words):
    routine = "CVudDoc::FitFilteredExponentials*" if words[0] == "filt" else "*AuditedFit*"
    with tempfile.TemporaryDirectory() as d:
        out = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={d}/cg",
                              f"--toggle-collect={routine}"] + command(tool, words), capture_output=True, text=True)
        ins = None
        for line in out.stderr.splitlines():
            if "Collected :" in line: ins = int(line.split("Collected :")[1].split()[0])
    if out.returncode != 0: return {"error": out.stderr.strip()[-200:]}
    r = json.loads(out.stdout.strip().splitlines()[-1])
    r["ins"] = ins
    return r


def cached(cache, tool, words):
    key = binary_id(tool) + " " + " ".join(words)
    if key not in cache: cache[key] = counted(tool, words)
    return cache[key]


def line_of(words, new, old):
    case = " ".join(words)
    if "error" in new or "error" in old:
        return f"{case}: ERROR {new.get('error', '')} {old.get('error', '')}"
    ss_ratio = new["ss"] / old["ss"] if old["ss"] else float("nan")
    ins_ratio = new["ins"] / old["ins"] if old["ins"] else float("nan")
    marks = []
    if ss_ratio > 1 + 1e-9: marks.append("HIGHER")
    elif ss_ratio < 1 - 1e-9: marks.append("LOWER")
    elif ins_ratio > RATIO: marks.append("COST")
    if new["note"] != old["note"]: marks.append("SAID")
    text = (f"{case}: ss {new['ss']:.12g} / {old['ss']:.12g} = {ss_ratio:.10f}; ins {new['ins'] / 1e6:.1f} M / "
            f"{old['ins'] / 1e6:.1f} M = {ins_ratio:.2f}; end {new['end']} / {old['end']}")
    if marks: text += " " + " ".join(marks)
    if "SAID" in marks: text += f"\n    now: {new['note']}\n    was: {old['note']}"
    return text


def main():
    if not BASE:
        sys.exit(__doc__)
    cases = []
    for line in open(sys.argv[1]):
        words = line.split("#")[0].split()
        if words: cases.append(words)
    cache = json.load(open(CACHE)) if os.path.exists(CACHE) else {}
    jobs = [(tool, words) for words in cases for tool in (TOOL, BASE)]
    with ThreadPoolExecutor(JOBS) as pool:
        list(pool.map(lambda j: cached(cache, *j), jobs))
    json.dump(cache, open(CACHE, "w"))
    totals = [0, 0]
    for words in cases:
        new, old = cached(cache, TOOL, words), cached(cache, BASE, words)
        print(line_of(words, new, old), flush=True)
        if "ins" in new and "ins" in old and new["ins"] and old["ins"]:
            totals[0] += new["ins"]
            totals[1] += old["ins"]
    if totals[1]: print(f"total instructions {totals[0] / 1e6:.1f} M / {totals[1] / 1e6:.1f} M = "
                        f"{totals[0] / totals[1]:.2f}")


if __name__ == "__main__":
    main()
